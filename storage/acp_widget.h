// The access-control editor: the grants of one bucket, or the merged grants
// of several objects and folders, as a table of grantees with four
// permission boxes each; Apply sends the whole table back. In bucket mode it
// also offers the canned policy of later uploads into the bucket (settings
// group "BucketACL").
#ifndef KORVAN_STORAGE_ACP_WIDGET_H
#define KORVAN_STORAGE_ACP_WIDGET_H

#include "korvan.h"
#include "request_tokens.h"

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <optional>

class QTableWidgetItem;
class Ui_AcpWidgetClass;

class AcpWidget : public QWidget {
    Q_OBJECT

  public:
    enum Mode { ObjectsMode = 0, BucketMode = 1 };

    explicit AcpWidget(QWidget* parent);
    ~AcpWidget() override;

    // Once, right after construction.
    void setMode(int mode);
    // Takes ownership of ids (null: nothing targeted), empties the panel and
    // asks for the policy: in bucket mode of the bucket ids[0], in objects
    // mode of the objects and folders.
    void setTargets(QVector<uint>* ids);
    // The bucket name keys the canned upload policy.
    void setBucket(QVector<uint>* ids, const QString& bucketName);

  private slots:
    void bucketACLList(KorvanACLItem* acl, size_t size, unsigned long operation, void* userdata);
    void objectsACLList(KorvanACLItem* acl, size_t size, unsigned long operation, bool final,
                        void* userdata);
    void bucketACPOwner(KorvanACPOwner* acp, unsigned long operation, void* userdata);
    void removeSelectedItem();
    void addUserAcp();
    void addGroupAcp();
    void saveAcp();
    void selectionChanged();
    void itemChanged();
    void saveBucketACL();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillTable(const KorvanACLItem* acl, size_t size);
    void addPermissionCheckBox(int row, int column, int state);
    void appendRow(int granteeKind, const QString& grantee, const QString& text);
    void setGranteeLook(QTableWidgetItem* cell, int granteeKind, const QString& userText);
    // The table, Add, Remove and Apply all disabled.
    void disableEditing();

    std::unique_ptr<Ui_AcpWidgetClass> ui_;
    int mode_ = BucketMode;
    QString bucketName_;
    std::unique_ptr<QVector<uint>> targets_;
    // The owner of the bucket's policy as last read (absent texts: not read).
    std::optional<QByteArray> ownerId_;
    std::optional<QByteArray> ownerName_;
    // A userdata value per reading and per save: a late answer to an
    // earlier request (for other targets) is never shown or written back.
    RequestTokens tokens_;
    // The table holds a complete policy of the targets (not a partial merge).
    bool complete_ = false;
    QIcon userIcon_;
    QIcon groupIcon_;
};

#endif
