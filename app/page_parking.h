// Pages that lost their navigation node or were detached from a gone node
// wait here until they can be deleted safely.
//
// A node can vanish while its page runs a modal loop of its own (a dialog,
// a box, a file chooser or a menu): MessageCenter keeps delivering signals
// inside that loop, and a refresh then deletes the node. Deleting the page
// at that point would free the dialog on its stack; deleteLater() is no
// better, since the nested loop runs deferred deletes too. Parked pages are
// deleted only once no modal or popup widget is open and the event loop is
// not nested. GUI thread only.
#ifndef KORVAN_APP_PAGE_PARKING_H
#define KORVAN_APP_PAGE_PARKING_H

class QWidget;

namespace PageParking {

// Hides page and keeps it for deleteParkedPages(); page may already be
// parked, or be deleted by someone else meanwhile.
void park(QWidget* page);
// Deletes the parked pages when it is safe now (see above); otherwise
// leaves them for a later call. The main windows call it from their 50 ms
// timer and when they close.
void deleteParkedPages();
// Whether deleting a page now could free a widget whose modal loop runs.
bool deletingIsSafe();
// The number of pages parked now (tests).
int parkedCount();

} // namespace PageParking

#endif
