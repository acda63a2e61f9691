/*
 * Sets up the message handler with one source of its own and the layout storage, all owned by the
 * module, and wraps a value into a message record for delivery.
 */
#include "messaging/MessageModul.h"

#include "platform/QXAppStorage.h"

TMM *MM = nullptr;

TMM::TMM(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("MM"));
    QX = new TQXMessageHandler(this);
    QX->setObjectName(QStringLiteral("QX"));
    QXSource = new TQXMessageSource(this);
    QXSource->setObjectName(QStringLiteral("QXSource"));
    QXSource->SetMessageHandler(QX);
    AppStorage = new TQXAppStorage(this);
    AppStorage->setObjectName(QStringLiteral("AppStorage"));
    AppStorage->Root = QStringLiteral("Tarvelo\\FormStorage");
    AppStorage->BooleanStringTrueValues = QStringLiteral("TRUE, YES, J, T");
    AppStorage->BooleanStringFalseValues = QStringLiteral("FALSE, NO, N, F");
    MM = this;
}

TMM::~TMM()
{
    // A module constructed later has taken MM over and must keep it.
    if (MM == this)
        MM = nullptr;
}

void TMM::Broadcast(int32_t number, const QVariant &value, QVariant &reply, QObject *sender)
{
    TQXMessage message;
    message.Msg = number;
    message.ResultCode = 0;
    message.Sender = sender;
    message.Receiver = nullptr;
    message.Param = 0;
    message.ActionReceiver = nullptr;
    message.Payload = value;
    QX->Deliver(message);
    // Deliver() is synchronous, so by now each receiver that was reached has had its chance to
    // replace the payload.
    reply = message.Payload;
}
