/*
 * Builds the answer of a conversion and puts it before the clerk. The factories fill in success or
 * the failed step, and leave TransactionLost false for the caller to set. Messages() derives the
 * texts from these fields, and showOutcomeMessages shows one box for each.
 */
#include "conversion/ConversionOutcome.h"

#include "platform/MessageBox.h"

const QString TConversionOutcome::UndoFailedMessage = QStringLiteral(
    u"Die Umwandlung konnte nicht zurückgenommen werden.\nAlle nicht gespeicherten Umwandlungen wurden verworfen.");

TConversionOutcome TConversionOutcome::done()
{
    TConversionOutcome outcome;
    outcome.Done = true;
    return outcome;
}

TConversionOutcome TConversionOutcome::failed(TConversionStep step, const QString &message)
{
    TConversionOutcome outcome;
    outcome.FailedStep = step;
    outcome.Message = message;
    return outcome;
}

TConversionOutcome TConversionOutcome::failed(TConversionStep step, const QString &message,
                                              const std::exception &error)
{
    TConversionOutcome outcome = failed(step, message);
    // Only a database error carries a category; for other exceptions it stays empty and Cause
    // takes what() as UTF-8.
    if (const auto *database = dynamic_cast<const EQXDatabaseError *>(&error)) {
        outcome.Category = database->category();
        outcome.Cause = database->message();
    } else {
        outcome.Cause = QString::fromUtf8(error.what());
    }
    return outcome;
}

QStringList TConversionOutcome::Messages() const
{
    QStringList messages;
    if (!Message.isEmpty())
        messages << Message;
    // Independent of Message, so a lost transaction is reported even without a step's text.
    if (TransactionLost)
        messages << UndoFailedMessage;
    return messages;
}

void showOutcomeMessages(const TConversionOutcome &outcome)
{
    for (const QString &text : outcome.Messages())
        showMessage(MsgKind::Error, text);
}
