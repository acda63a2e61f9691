#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <cstdint>
#include <functional>

// The in-process message bus: a handler keeps an ordered list of sources and
// hands a message record to them one after the other until one marks it
// handled. Delivery is synchronous, on the caller's thread.

// Message numbers used by this program.
namespace QXMsg {
constexpr int32_t UpdatesPending = 8;  // a business module's pending work (Payload 1 or 0)
constexpr int32_t OptionChanged = 10;  // Payload [option number, value]
constexpr int32_t MemoTextInsert = 20; // Payload key text; answer ResultCode 1, text in Payload
constexpr int32_t MemoTextStore = 21;  // Payload [key text, text]
} // namespace QXMsg

// Receiver of follow-up actions; carried by the message record, used by no
// receiver of this program.
class IActionReceiver
{
public:
    virtual ~IActionReceiver() = default;
};

struct TQXMessage
{
    int32_t Msg = 0;
    int32_t ResultCode = 0;
    QObject *Sender = nullptr;
    QObject *Receiver = nullptr; // empty: every source; set: only sources owned by it
    int32_t Param = 0;
    IActionReceiver *ActionReceiver = nullptr;
    QVariant Payload;
    bool Handled = false;
};

using TQXMessageEvent = std::function<void(TQXMessage &Mess)>;

class TQXMessageSource;

class TQXMessageHandler : public QObject
{
    Q_OBJECT
public:
    explicit TQXMessageHandler(QObject *owner = nullptr);
    ~TQXMessageHandler() override;

    void AddSource(TQXMessageSource *source);
    void RemoveSource(TQXMessageSource *source);
    // Passes the message to the registered sources in registration order until
    // one sets Handled. Exceptions of a receiver reach the caller.
    void Deliver(TQXMessage &message);

    const QList<TQXMessageSource *> &Sources() const { return m_sources; }

private:
    QList<TQXMessageSource *> m_sources;
};

class TQXMessageSource : public QObject
{
    Q_OBJECT
public:
    explicit TQXMessageSource(QObject *owner = nullptr);
    ~TQXMessageSource() override;

    TQXMessageHandler *MessageHandler() const { return m_handler; }
    // Moves the source from the old handler's list to the new one's. A freed
    // handler leaves its sources with no handler; a freed source leaves its
    // handler's list.
    void SetMessageHandler(TQXMessageHandler *handler);

    TQXMessageEvent OnMessage;

private:
    TQXMessageHandler *m_handler = nullptr;
};
