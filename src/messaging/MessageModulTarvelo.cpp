/*
 * Keeps two option values current by listening to option messages on the module's own source;
 * until the first message the year is 0 and gross tariffs are off.
 */
#include "messaging/MessageModulTarvelo.h"

namespace {
constexpr int OptionJahr = 1;
constexpr int OptionBrutto = 77;
} // namespace

TMMTarvelo::TMMTarvelo(QObject *owner)
    : TMM(owner)
{
    setObjectName(QStringLiteral("MMTarvelo"));
    QXSource->OnMessage = [this](TQXMessage &Mess) { QXSourceMessage(Mess); };
}

void TMMTarvelo::QXSourceMessage(TQXMessage &Mess)
{
    if (Mess.Msg != QXMsg::OptionChanged)
        return;
    const QVariantList option = Mess.Payload.toList();
    if (option.size() < 2)
        return;
    switch (option.at(0).toInt()) {
    case OptionJahr:
        m_currentYear = option.at(1).toInt();
        break;
    case OptionBrutto:
        // Only the exact text J switches it on; a lower-case j or an empty value switches it off.
        m_grossTariffs = option.at(1).toString() == u"J";
        break;
    default:
        break;
    }
}
