// The access-control editor: the grants of one bucket, or the merged grants
// of several objects and folders, as a table of grantees with four
// permission boxes each; Apply sends the whole table back. In bucket mode it
// also offers the canned policy of later uploads into the bucket (settings
// group "BucketACL").
#ifndef KORVAN_STORAGE_ACP_WIDGET_H
#define KORVAN_STORAGE_ACP_WIDGET_H

#include "acp_requests.h"
#include "asked_targets.h"
#include "korvan.h"
#include "panel_requests.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QString>
#include <QTimer>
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
    // mode of the objects and folders. A save still running goes on; when
    // it is of these very targets the panel waits for the reading after it.
    void setTargets(QVector<uint>* ids);
    // The record ids the panel shows (empty: none).
    QVector<uint> targets() const;
    // The bucket name keys the canned upload policy.
    void setBucket(QVector<uint>* ids, const QString& bucketName);
    // Where the targets live (the account, in objects mode the bucket too):
    // looked at again before the panel reads them after an ended save or
    // takes a grantee from a dialog. Without one only the panel's own
    // state counts.
    void setScope(const AskedTargets& scope);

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
    void saveEnded(void* token, const PanelRequests::Target& target);
    void watchSaves();
    void saveFailed(const QString& message, unsigned long number, void* userdata);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillTable(const KorvanACLItem* acl, size_t size);
    void addPermissionCheckBox(int row, int column, int state);
    void appendRow(int granteeKind, const QString& grantee, const QString& text);
    void setGranteeLook(QTableWidgetItem* cell, int granteeKind, const QString& userText);
    // The table, Add, Remove and Apply all disabled.
    void disableEditing();
    // Asks for the policy of the targets with token.
    void read(void* token);
    // Whether the answer with userdata is the one the table waits for; a
    // complete answer ends the save it follows.
    bool takes(const void* userdata, bool complete);
    // Whether the targets are still there, as far as the scope tells.
    bool targetsThere() const;
    // Whether a grantee from a dialog may join the table shown when it was
    // opened (the answer asked) or not (the targets changed or went).
    bool takesGrantee(const void* asked) const;
    // An objects save that ended before every object had the policy says so.
    void reportEarlyEnd(const AcpRequests::SaveProgress& last, int failures);

    std::unique_ptr<Ui_AcpWidgetClass> ui_;
    int mode_ = BucketMode;
    QString bucketName_;
    std::unique_ptr<QVector<uint>> targets_;
    std::optional<AskedTargets> scope_;
    // The owner of the bucket's policy as last read (absent texts: not read).
    std::optional<QByteArray> ownerId_;
    std::optional<QByteArray> ownerName_;
    // A userdata value per reading and per save: a late answer to an
    // earlier request (for other targets) is never shown or written back.
    PanelRequests requests_;
    // The request whose answer the table shows.
    const void* shown_ = nullptr;
    // Objects saves still running, by token: what their activity showed
    // last and the objects that failed.
    struct RunningSave {
        AcpRequests::SaveProgress last;
        QSet<unsigned long> failed;
    };
    QHash<void*, RunningSave> saves_;
    QTimer saveWatch_;
    // The table holds a complete policy of the targets (not a partial merge).
    bool complete_ = false;
    QIcon userIcon_;
    QIcon groupIcon_;
};

#endif
