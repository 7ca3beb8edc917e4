/*
 * Keeps the grantee's kind and id on a cell of type UserType.
 */
#include "acp_table_widget_item.h"

AcpTableWidgetItem::AcpTableWidgetItem(int granteeKind, const QString& grantee)
    : QTableWidgetItem(QTableWidgetItem::UserType), granteeKind(granteeKind), grantee(grantee) {}

AcpTableWidgetItem::~AcpTableWidgetItem() = default;
