// The instances page of an account: all its instances, or those of one
// security group. For now the instance ids with their states, kept in step
// with the store.
#ifndef KORVAN_COMPUTE_INSTANCES_VIEW_H
#define KORVAN_COMPUTE_INSTANCES_VIEW_H

#include <QString>
#include <QWidget>

class QListWidget;

class InstancesView : public QWidget {
    Q_OBJECT

  public:
    // groupId 0: every instance of the account.
    InstancesView(QWidget* parent, uint accountNumber, uint groupId);
    ~InstancesView() override;

  private slots:
    void refreshGroupList(uint accountNumber);
    void refreshInstanceList(uint accountNumber);
    void refreshDetails(uint accountNumber);

  private:
    void readGroupName();

    uint accountNumber;
    uint groupId;
    QString groupName;
    QListWidget* instanceList;
};

#endif
