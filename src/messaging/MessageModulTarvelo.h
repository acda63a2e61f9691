#pragma once

#include "messaging/MessageModul.h"

// The suite's message module: follows the working year (option 1) and the
// gross-tariffs switch (option 77) as the options store announces them.
class TMMTarvelo : public TMM
{
    Q_OBJECT
public:
    explicit TMMTarvelo(QObject *owner = nullptr);

    void QXSourceMessage(TQXMessage &Mess);

    int32_t CurrentYear() const { return m_currentYear; }
    bool GrossTariffs() const { return m_grossTariffs; }

private:
    int32_t m_currentYear = 0;
    bool m_grossTariffs = false;
};
