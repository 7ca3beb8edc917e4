// How the shell shows its message boxes: modal boxes with plain text (the
// texts carry service messages and names of buckets and keys). Replaceable,
// so that tests record the boxes instead of blocking on them.
#ifndef MESSAGE_PRESENTER_H
#define MESSAGE_PRESENTER_H

#include <QString>

#include <memory>

class MessagePresenter {
  public:
    virtual ~MessagePresenter();

    // A warning with the single button OK; returns once it is closed.
    virtual void warning(const QString& title, const QString& text) = 0;
    // A question with the buttons Yes and No; true for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;

    // The presenter in use (GUI thread only): message boxes unless replaced.
    static MessagePresenter& current();
    // Tests: replaces the presenter; null restores message boxes. Not while
    // a box of the old presenter is open.
    static void setCurrent(std::unique_ptr<MessagePresenter> presenter);
};

// Modal QMessageBox without parent and with plain text.
class BoxPresenter : public MessagePresenter {
  public:
    void warning(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
};

#endif
