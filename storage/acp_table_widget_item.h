// The first cell of a row of the access-control editor: the grantee's kind
// and id. Its text and icon are set by whoever creates it.
#ifndef KORVAN_STORAGE_ACP_TABLE_WIDGET_ITEM_H
#define KORVAN_STORAGE_ACP_TABLE_WIDGET_ITEM_H

#include <QString>
#include <QTableWidgetItem>

class AcpTableWidgetItem : public QTableWidgetItem {
  public:
    AcpTableWidgetItem(int granteeKind, const QString& grantee);
    ~AcpTableWidgetItem() override;

    int granteeKind;  // a KorvanGranteeType
    QString grantee;  // the user's canonical id; empty for a group
};

#endif
