#include "instances_view.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

QStringList groupNames(const KorvanRecord& instance) {
    QStringList names;
    char** list = nullptr;
    if (korvan_record_get_string_list(&list, &instance, KorvanAttrGroupNames) != KorvanErrorNone)
        return names;
    for (char** name = list; name && *name; ++name) {
        names << QString::fromUtf8(*name);
        free(*name);
    }
    free(list);
    return names;
}

QString stateText(int state) {
    switch (state) {
    case KorvanInstancePending:
        return InstancesView::tr("pending");
    case KorvanInstanceRunning:
        return InstancesView::tr("running");
    case KorvanInstanceShuttingDown:
        return InstancesView::tr("shutting-down");
    case KorvanInstanceTerminated:
        return InstancesView::tr("terminated");
    default:
        return InstancesView::tr("unknown");
    }
}

} // namespace

InstancesView::InstancesView(QWidget* parent, uint accountNumber, uint groupId)
    : QWidget(parent), accountNumber(accountNumber), groupId(groupId),
      instanceList(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Instances"), this));
    layout->addWidget(instanceList);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::instanceListChanged, this, &InstancesView::refreshInstanceList);
    connect(center, &MessageCenter::groupListChanged, this, &InstancesView::refreshGroupList);
    connect(center, &MessageCenter::addressListChanged, this, &InstancesView::refreshDetails);
    connect(center, &MessageCenter::imageListChanged, this, &InstancesView::refreshDetails);
    connect(center, &MessageCenter::keyListChanged, this, &InstancesView::refreshDetails);
    connect(center, &MessageCenter::volumeListChanged, this, &InstancesView::refreshDetails);

    readGroupName();
    refreshInstanceList(accountNumber);
}

InstancesView::~InstancesView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

void InstancesView::readGroupName() {
    if (groupId == 0)
        return;
    RecordCopy groups;
    if (!groups.read(KorvanTableGroups, accountNumber))
        return;
    for (const KorvanRecord& group : groups) {
        if (group.id == groupId)
            groupName = KorvanUtils::stringValue(&group, KorvanAttrName);
    }
}

void InstancesView::refreshGroupList(uint number) {
    if (number != accountNumber)
        return;
    readGroupName();
    refreshInstanceList(number);
}

void InstancesView::refreshInstanceList(uint number) {
    if (number != accountNumber)
        return;
    RecordCopy instances;
    if (!instances.read(KorvanTableInstances, accountNumber))
        return;
    instanceList->clear();
    for (const KorvanRecord& instance : instances) {
        if (groupId != 0 && !groupNames(instance).contains(groupName))
            continue;
        instanceList->addItem(QStringLiteral("%1 (%2)").arg(
            KorvanUtils::stringValue(&instance, KorvanAttrServiceId),
            stateText(KorvanUtils::intValue(&instance, KorvanAttrState))));
    }
}

void InstancesView::refreshDetails(uint) {
    // Addresses, images, key pairs and volumes belong to the details of a
    // chosen instance, which this page does not show yet.
}
