#pragma once

#include "conversion/ConversionJournal.h"
#include "conversion/ConversionRevert.h"
#include "conversion/DatenObjektAlsParteiListe.h"

#include <functional>

// The conversion module of the converter window: the lists and the
// conversion, all in the module's own transaction. Made with
// TDMFIBVater::Create<TDMObjektAlsTolvane>(owner).
//
// Every successful conversion is remembered with a savepoint of its own
// (besides "SPP"), so that the conversions since the last save can be undone
// one by one, newest first. A commit or rollback of the transaction forgets
// them.
class TDMObjektAlsTolvane : public TDMObjektAlsParteiListe
{
    Q_OBJECT
public:
    // The module's own transaction (also its update transaction, see
    // TDMFIBVater::Transaction()); started by the first dataset that opens.
    TQXTransaction *Transaction;

    ~TDMObjektAlsTolvane() override;

    TConversionOutcome ConvertToParty(const QString &quelle, const QString &ziel, const QString &stiege,
                                      const QString &geschoss, const QString &tuer, int lfdNr) override;

    // Off for a run that never undoes (the list conversion): no savepoint of
    // its own per conversion, which the server would keep until the commit,
    // and no conversion remembered, however many there are (OnConverted
    // still sees each).
    void SetUndoable(bool undoable) { m_undoable = undoable; }
    // Receives the record of every successful conversion.
    std::function<void(const TConversionRecord &)> OnConverted;

    // Takes back the saved conversion of `details` (ConversionRevert), as
    // pending work like a conversion: undone by UndoLastConversion, saved and
    // journaled as a revert by SaveConversions. Refused or failed (the
    // outcome says why; the caller shows it), nothing of it stays.
    TConversionOutcome RevertConversion(const TConversionDetails &details);
    // Read-only look ahead of RevertConversion.
    ConversionRevert *Reverter;

    // The successful conversions since the last save, oldest first (none
    // when not undoable).
    const QList<TConversionRecord> &PendingConversions() const { return m_conversions; }
    // Back to the state before the newest undo step (a conversion, or all
    // conversions of a step begun with BeginUndoStep). Shows its own message
    // and returns false when there is none or it cannot be undone; then
    // every unsaved conversion is discarded, never half of one.
    bool UndoLastConversion();
    // The conversions until EndUndoStep are one undo step, under one
    // savepoint (a list of any length keeps one on the server).
    void BeginUndoStep();
    void EndUndoStep();
    // Takes back the conversions since BeginUndoStep and ends the step;
    // false (with the transaction rolled back) when that fails.
    bool CancelUndoStep();
    // Whether the last undo failed because the connection was gone (its
    // message, ConnectionLostMessage, has been shown).
    bool UndoLostConnection() const { return m_undoLostConnection; }
    // Saves the pending conversions (a retaining commit, or a full one, when
    // the transaction is active), then appends them to `journal`. A refused commit raises and
    // journals nothing; a journal that cannot be written never undoes the
    // commit: false, with journal.failureMessage() for the operator.
    bool SaveConversions(ConversionJournal &journal, bool retaining = true);
    // Rolls back every unsaved conversion: the transaction ends, and with it
    // the lists.
    void DiscardConversions();

    // Undo savepoint of the n-th pending conversion (1 for the first).
    static QString UndoSavePointName(int n);
    static const QString NothingToUndoMessage;
    static const QString UndoImpossibleMessage;
    // The program's one text for a lost connection, wherever it is found.
    static const QString ConnectionLostMessage;
    static const QString RevertPendingMessage;

protected:
    explicit TDMObjektAlsTolvane(QObject *owner = nullptr);
    friend class TDMFIBVater;

    void AfterConstruction() override;

private:
    // Remembers a successful conversion or revert as one undo step.
    void addPending(const TConversionRecord &record);

    QList<TConversionRecord> m_conversions;
    // Conversions per undo step, oldest first; each step has its savepoint.
    QList<int> m_steps;
    // Inside BeginUndoStep/EndUndoStep: the conversions of the open step.
    int m_openStep = -1;
    bool m_undoable = true;
    bool m_undoLostConnection = false;
};
