#pragma once

#include "messaging/QXMessageHandler.h"

#include <QObject>
#include <QVariant>

class TQXAppStorage;

// The process-wide message module: the message handler QX, the module's own
// source QXSource on it, and the application storage the windows keep their
// layout in.
class TMM : public QObject
{
    Q_OBJECT
public:
    explicit TMM(QObject *owner = nullptr);
    ~TMM() override;

    TQXMessageHandler *QX;
    TQXMessageSource *QXSource;
    TQXAppStorage *AppStorage;

    // Delivers message `number` with a copy of `value` as its payload to every
    // source of QX; `reply` receives the payload afterwards, changed or not.
    void Broadcast(int32_t number, const QVariant &value, QVariant &reply, QObject *sender = nullptr);
};

// The process-wide message module; empty until one is constructed and again
// after it is destroyed. Callers check it before use.
extern TMM *MM;
