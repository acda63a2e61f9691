#pragma once

#include <QList>
#include <QString>

// The program's message boxes: one call for every message the user sees.
// Where the message goes is decided by the installed presenter: a QMessageBox
// in the program (controls/WindowFeedback), standard error in headless tools
// and by default, a recorder in tests.

enum class MsgKind { Error, Warning, Information, Confirmation };
enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class MsgResult { OK, Cancel, Yes, No };

struct Message
{
    MsgKind kind = MsgKind::Information;
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::OK;
};

// Shows the message and returns the button the user chose. An empty title
// becomes the kind's standard title ("Fehler", "Warnung", ...).
MsgResult showMessage(MsgKind kind, const QString &text, MsgButtons buttons = MsgButtons::OK,
                      const QString &title = QString());

// The text as it is shown: the suite's messages break lines with CR, LF, CR LF
// or LF CR, each one line break (so CR CR leaves an empty line).
QString messageDisplayText(const QString &text);

// The standard title of a kind of message.
QString messageTitle(MsgKind kind);

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    virtual MsgResult present(const Message &message) = 0;
};

// Replaces the presenter; returns the one installed before. nullptr restores
// the default, standard error.
MessagePresenter *setMessagePresenter(MessagePresenter *presenter);

// Writes the message to standard error and answers with the first button
// (OK or Yes): for tools that run without a display.
class StderrMessagePresenter : public MessagePresenter
{
public:
    MsgResult present(const Message &message) override;
};

// Installs itself for its lifetime, keeps every message and answers from a
// script. Without a scripted answer it gives the default answer, or, when
// none is set, the first button of the message (OK or Yes).
class MessageRecorder : public MessagePresenter
{
public:
    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    void answer(MsgResult result) { m_script.append(result); }
    void setDefaultAnswer(MsgResult result)
    {
        m_default = result;
        m_hasDefault = true;
    }

    const QList<Message> &messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

    MsgResult present(const Message &message) override;

private:
    MessagePresenter *m_previous = nullptr;
    QList<Message> m_messages;
    QList<MsgResult> m_script;
    MsgResult m_default = MsgResult::OK;
    bool m_hasDefault = false;
};
