/*
 * Runs conversions and reverts in a transaction of the module's own and keeps the books for
 * undoing them. Before a conversion or revert it sets a numbered savepoint, lets the base class or
 * the reverter do the work, and on success adds a record to m_conversions and a count to m_steps.
 * Undo rolls back to the savepoint of the last step and drops that step's records. The two lists
 * must stay in line: the counts in m_steps, plus an open step, add up to the length of
 * m_conversions. The transaction's OnUpdatesPending callback empties them when nothing is pending
 * any more.
 */
#include "conversion/DatenObjektAlsTolvane.h"

#include "conversion/ConversionSteps.h"

#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include <QDebug>

const QString TDMObjektAlsTolvane::NothingToUndoMessage =
    QStringLiteral(u"Es gibt keine ungespeicherte Umwandlung, die rückgängig gemacht werden kann.");
const QString TDMObjektAlsTolvane::UndoImpossibleMessage =
    QStringLiteral(u"Die Umwandlung konnte nicht rückgängig gemacht werden.\n"
                   u"Alle nicht gespeicherten Umwandlungen wurden verworfen.");
// Takes the place of UndoImpossibleMessage when the failed undo was a connection error.
const QString TDMObjektAlsTolvane::ConnectionLostMessage =
    QStringLiteral("Die Verbindung zur Datenbank ist unterbrochen.\n"
                   "Nicht gespeicherte Umwandlungen sind verloren.\n"
                   "Bitte beenden Sie das Programm und starten Sie es neu.");

// Travels in the outcome of RevertConversion, which shows no message itself.
const QString TDMObjektAlsTolvane::RevertPendingMessage = QStringLiteral(
    u"Diese Umwandlung wird schon zurückgenommen; die Zurücknahme ist noch nicht gespeichert.");

TDMObjektAlsTolvane::TDMObjektAlsTolvane(QObject *owner)
    : TDMObjektAlsParteiListe(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsTolvane"));
    Transaction = new TQXTransaction(this);
    Transaction->setObjectName(QStringLiteral("Transaction"));
    // A timeout of this transaction would end in a commit, not a rollback; no length for the
    // timeout is set here.
    Transaction->SetTimeoutAction(TQXTransaction::TACommit);
    Reverter = new ConversionRevert(this);
    // A commit or rollback ends the savepoints with the work they guarded.
    Transaction->OnUpdatesPending = [this](bool pending) {
        if (!pending) {
            m_conversions.clear();
            m_steps.clear();
            // A step that is open stays open with a count of zero; -1, which means no open step,
            // is left alone.
            if (m_openStep > 0)
                m_openStep = 0;
        }
    };
}

// The callback writes to members of this class, which are destroyed before the base destructor
// runs. It has to be detached first, or a rollback in the base would reach lists that no longer
// exist.
TDMObjektAlsTolvane::~TDMObjektAlsTolvane()
{
    // The base rolls back a transaction left open after this part is gone.
    Transaction->OnUpdatesPending = nullptr;
}

// Assigns the transaction after the base part is complete. Until then the list constructor has
// left the conversion queries without one.
void TDMObjektAlsTolvane::AfterConstruction()
{
    TDMObjektAlsParteiListe::AfterConstruction();
    SetTransaction(Transaction);
}

// UndoSavePointName(3) is "SPU3". The prefix keeps these names apart from the "SPP" that the
// conversion uses inside them.
QString TDMObjektAlsTolvane::UndoSavePointName(int n) { return QStringLiteral("SPU%1").arg(n); }

// Wraps the base conversion in an undo savepoint and a record. With two finished steps the
// savepoint is "SPU3", so that undoing the third step later finds it by the length of m_steps.
TConversionOutcome TDMObjektAlsTolvane::ConvertToParty(const QString &quelle, const QString &ziel,
                                                       const QString &stiege, const QString &geschoss,
                                                       const QString &tuer, int lfdNr)
{
    // A savepoint needs a running transaction, so this comes first.
    Transaction->ensureActive();
    // Set anew for every attempt: a failed conversion leaves the name to the
    // next. An open undo step has its savepoint already.
    if (m_undoable && m_openStep < 0)
        Transaction->SetSavePoint(UndoSavePointName(int(m_steps.size()) + 1));
    const TConversionOutcome outcome =
        TDMObjektAlsParteiListe::ConvertToParty(quelle, ziel, stiege, geschoss, tuer, lfdNr);
    if (!outcome.Done)
        return outcome;
    TConversionRecord record;
    // Both numbers come from the datasets that the conversion opened, not from the arguments.
    record.Quelle = TAQuelle->FieldByName(QStringLiteral("NUMMER"))->AsString();
    record.Ziel = TAZiel->FieldByName(QStringLiteral("NUMMER"))->AsString();
    // The base keeps party, counts and renamed designations for its last conversion only, so they
    // are copied before another one replaces them.
    record.PartyID = LastPartyID();
    record.Tuer = tuer;
    record.Stiege = stiege;
    record.Geschoss = geschoss;
    record.LfdNr = lfdNr;
    record.Counts = LastConversionCounts();
    record.Renamed = LastRenamedDesignations();
    record.Details = Recorder->Last().toLine();
    addPending(record);
    return outcome;
}

// Two single conversions followed by a step of three leave m_steps as 1, 1, 3 and five records.
// The callback runs last, when the lists already include the record.
void TDMObjektAlsTolvane::addPending(const TConversionRecord &record)
{
    if (m_undoable) {
        m_conversions << record;
        if (m_openStep < 0)
            m_steps << 1;
        else
            ++m_openStep;
    }
    if (OnConverted)
        OnConverted(record);
}

TConversionOutcome TDMObjektAlsTolvane::RevertConversion(const TConversionDetails &details)
{
    // Refuses a second revert of the same party while the first is unsaved. The check looks
    // through m_conversions, which stays empty when the module is not undoable.
    for (const TConversionRecord &pending : std::as_const(m_conversions))
        if (pending.Revert && pending.PartyID == details.PartyID)
            return TConversionOutcome::failed(TConversionStep::Revert, RevertPendingMessage);
    Transaction->ensureActive();
    if (m_undoable && m_openStep < 0)
        Transaction->SetSavePoint(UndoSavePointName(int(m_steps.size()) + 1));
    const TConversionOutcome outcome = Reverter->Revert(details);
    if (!outcome.Done) {
        // The reverter lost the whole transaction, so the module has no unsaved work left to
        // report.
        if (outcome.TransactionLost)
            SetUpdatesPending(false);
        return outcome;
    }
    TConversionRecord record;
    record.Revert = true;
    record.Quelle = details.Quelle;
    record.Ziel = details.Ziel;
    record.PartyID = details.PartyID;
    const QList<int> rows = details.rowsPerTable();
    // The row counts follow the order of conversionSteps(). They are added, not assigned, so that
    // steps sharing one counter sum up.
    for (qsizetype t = 0; t < rows.size(); ++t)
        record.Counts.*conversionSteps()[t].Count += rows[t];
    record.Renamed = ConversionRevert::restoredDesignations(details);
    record.Counts.RenamedDesignations = int(record.Renamed.size());
    SetUpdatesPending(true);
    addPending(record);
    return outcome;
}

// Rolls back to the savepoint numbered like the newest step, which was set just before that step's
// work. Errors other than EQXDatabaseError pass through to the caller.
bool TDMObjektAlsTolvane::UndoLastConversion()
{
    m_undoLostConnection = false;
    if (!m_undoable || m_steps.isEmpty() || !Transaction->Active()) {
        showMessage(MsgKind::Information, NothingToUndoMessage);
        return false;
    }
    try {
        Transaction->RollBackToSavePoint(UndoSavePointName(int(m_steps.size())));
    } catch (const EQXDatabaseError &e) {
        // Whatever the server left, no part of a conversion may be saved
        // later: all unsaved work goes.
        qWarning().noquote() << componentPath(this) << "could not undo the conversion:" << e.what();
        try {
            Transaction->Rollback();
        } catch (const std::exception &rollbackError) {
            qWarning().noquote() << componentPath(Transaction)
                                 << "could not be rolled back:" << rollbackError.what();
            // The rollback did not go through, so the transaction's pending mark is cleared by
            // hand.
            Transaction->ClearUpdatesPending();
        }
        SetUpdatesPending(false);
        m_undoLostConnection = e.category() == EQXDatabaseError::Category::Connection;
        showMessage(MsgKind::Error, m_undoLostConnection ? ConnectionLostMessage : UndoImpossibleMessage);
        return false;
    }
    // With steps 1, 3 and four records, takeLast returns 3 and one record remains.
    m_conversions.resize(m_conversions.size() - m_steps.takeLast());
    if (m_steps.isEmpty()) {
        Transaction->ClearUpdatesPending();
        SetUpdatesPending(false);
    }
    return true;
}

// Sets the one savepoint that the whole step shares. The step counts as open only after the
// savepoint is set, so an exception leaves no half-open step.
void TDMObjektAlsTolvane::BeginUndoStep()
{
    if (!m_undoable)
        return;
    Transaction->ensureActive();
    Transaction->SetSavePoint(UndoSavePointName(int(m_steps.size()) + 1));
    m_openStep = 0;
}

// A step without conversions is not recorded, and its savepoint name is free for the next step.
void TDMObjektAlsTolvane::EndUndoStep()
{
    if (m_openStep > 0)
        m_steps << m_openStep;
    m_openStep = -1;
}

// Closes the step as if it had ended normally, then undoes it as the newest one. With one step
// before and three conversions in this one, m_steps becomes 1, 3 and the undo goes back to "SPU2".
// An empty step has nothing to take back and succeeds.
bool TDMObjektAlsTolvane::CancelUndoStep()
{
    const int converted = std::max(0, m_openStep);
    m_openStep = -1;
    if (converted == 0 || !m_undoable)
        return true;
    m_steps << converted;
    return UndoLastConversion();
}

bool TDMObjektAlsTolvane::SaveConversions(ConversionJournal &journal, bool retaining)
{
    // Copied before the commit, because the end of the pending work empties m_conversions through
    // the callback.
    QList<TConversionRecord> saved = m_conversions;
    if (Transaction->Active() && retaining)
        Transaction->CommitRetaining();
    else if (Transaction->Active())
        Transaction->Commit();
    else
        saved.clear();
    return journal.appendSaved(saved);
}

void TDMObjektAlsTolvane::DiscardConversions()
{
    if (Transaction->Active())
        Transaction->Rollback();
}
