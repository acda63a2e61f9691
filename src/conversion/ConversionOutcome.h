#pragma once

#include "db/QXError.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The steps of a conversion that can fail, in the order they run.
enum class TConversionStep {
    None,
    // The checks before anything is written.
    SameObject,
    SourceNotFound,
    TargetNotFound,
    // Another workstation converts the source right now.
    SourceLocked,
    // Rows of the source that the conversion would leave behind.
    LeavesRowsBehind,
    // The moving steps, as the table of steps (ConversionSteps.h) lists them.
    Party,
    Chimneys,
    Appliances,
    Emissions,
    PlannedServices,
    Defects,
    Notes,
    Findings,
    Documents,
    Appointments,
    AttachedFiles,
    Billing,
    DeleteSource,
    // Reading what the conversion changes, for taking it back later.
    Recording,
    // Taking back a saved conversion (refused, or failed).
    Revert,
};

// What a conversion answers: done, or the step that failed with the message
// the clerk is given, the category of the database error behind it and
// whether all unsaved work of the transaction went with it. Shown by a window
// (showOutcomeMessages), written to a report by a list.
struct TConversionOutcome
{
    bool Done = false;
    TConversionStep FailedStep = TConversionStep::None;
    // The message for the clerk; empty when done.
    QString Message;
    // The category of the database error that failed the step; empty when
    // no database error did (a check, or a delete that found no row).
    std::optional<EQXDatabaseError::Category> Category;
    // The failure's own text (the database's or the layer's), for logs.
    QString Cause;
    // The conversion could not be undone on its own: the whole transaction
    // was rolled back, with every unsaved conversion in it.
    bool TransactionLost = false;

    static TConversionOutcome done();
    static TConversionOutcome failed(TConversionStep step, const QString &message);
    // Failed by `error`: its category (where it is a database error) and text.
    static TConversionOutcome failed(TConversionStep step, const QString &message,
                                     const std::exception &error);

    // The messages the clerk is given, in order: Message, then, when the
    // transaction was lost, UndoFailedMessage.
    QStringList Messages() const;

    // Said after the step's message when the transaction was lost.
    static const QString UndoFailedMessage;
};

// Shows the outcome's messages as error boxes (nothing when done).
void showOutcomeMessages(const TConversionOutcome &outcome);
