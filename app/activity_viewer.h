// The activity window: every running operation with its progress (batches
// with their items one level below) and every error of the run with its
// time. Polls the library's activities every 50 ms, also while hidden.
#ifndef ACTIVITY_VIEWER_H
#define ACTIVITY_VIEWER_H

#include "korvan.h"

#include <QAction>
#include <QIcon>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

class KorvanTreeWidgetItem;
class Ui_ActivityViewerClass;

class ActivityViewer : public QWidget {
    Q_OBJECT

  public:
    // The window, created hidden on first use and again after it was deleted.
    static ActivityViewer* instance();
    ~ActivityViewer() override;

    void showWindow();
    // The top-level row of that activity, or null.
    KorvanTreeWidgetItem* findActivityItem(unsigned int recordId);
    // Fills the row from the activity record and marks it seen.
    void updateActivityItem(KorvanTreeWidgetItem* row, const KorvanRecord* record);

  public slots:
    void updateActivity();
    void handleError(const QString& message, unsigned long number);
    // Cancels the operations of the selected rows.
    void cancelSelectedOperations();

  private:
    ActivityViewer();

    void setUpHeaders();
    void updateChildren(KorvanTreeWidgetItem* row);
    void sweep();

    std::unique_ptr<Ui_ActivityViewerClass> ui_;
    QTimer pollTimer_;
    int phase_ = 0;
    QIcon emptyIcon_;
    QVector<QIcon> frames_;
    QAction* cancelAction_ = nullptr;
};

#endif
