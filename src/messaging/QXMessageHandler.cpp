/*
 * Links sources and handlers in both directions and delivers messages over that link.
 * SetMessageHandler() changes both sides together; AddSource() or RemoveSource() called alone
 * would leave the list and the source's m_handler disagreeing. Both destructors go through it,
 * which unlinks the pair whichever is freed first.
 */
#include "messaging/QXMessageHandler.h"

#include <QPointer>

TQXMessageHandler::TQXMessageHandler(QObject *owner)
    : QObject(owner)
{
}

TQXMessageHandler::~TQXMessageHandler()
{
    // Each call removes the source from m_sources through RemoveSource(), so the list shrinks
    // until the loop ends.
    while (!m_sources.isEmpty())
        m_sources.constLast()->SetMessageHandler(nullptr);
}

void TQXMessageHandler::AddSource(TQXMessageSource *source) { m_sources.append(source); }

void TQXMessageHandler::RemoveSource(TQXMessageSource *source) { m_sources.removeOne(source); }

void TQXMessageHandler::Deliver(TQXMessage &message)
{
    message.Handled = false;
    // Sources registered during the delivery do not get this message; sources
    // freed or moved away by a receiver are skipped.
    QList<QPointer<TQXMessageSource>> sources;
    sources.reserve(m_sources.size());
    for (TQXMessageSource *source : std::as_const(m_sources))
        sources.append(source);

    for (const QPointer<TQXMessageSource> &source : std::as_const(sources)) {
        if (message.Handled)
            break;
        if (!source || source->MessageHandler() != this)
            continue;
        if (message.Receiver && source->parent() != message.Receiver)
            continue;
        if (source->OnMessage)
            source->OnMessage(message);
    }
}

TQXMessageSource::TQXMessageSource(QObject *owner)
    : QObject(owner)
{
}

TQXMessageSource::~TQXMessageSource() { SetMessageHandler(nullptr); }

void TQXMessageSource::SetMessageHandler(TQXMessageHandler *handler)
{
    // Setting the same handler again keeps the source's place in the delivery order.
    if (handler == m_handler)
        return;
    if (m_handler)
        m_handler->RemoveSource(this);
    if (handler)
        handler->AddSource(this);
    m_handler = handler;
}
