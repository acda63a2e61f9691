/*
 * Builds the program's main data module and ends it again. The constructor only sets up the report
 * and script datasets and the CSV handler on the inherited connection; the start-up itself runs
 * later, from AfterConstruction(). At the end Shutdown() reaches ShutdownSteps(), which saves and
 * commits changed options before the base class rolls back and disconnects, while the destructor
 * steps in for an owner that left Shutdown() out. DM points to the first module built and is
 * cleared only by that module.
 */
#include "connection/Daten.h"

#include "db/QXError.h"
#include "db/QXField.h"
#include "options/Options.h"

#include <QDebug>

#include <exception>

TDM *DM = nullptr;

namespace {

// A text column that stores an empty text as NULL.
void textField(TQXDataSet *dataSet, const char *name, int size)
{
    (new TQXStringField(dataSet, QLatin1String(name), size))->SetEmptyStrToNull(true);
}

} // namespace

TDM::TDM(QObject *owner)
    : TDMDBTarvelo(owner)
{
    setObjectName(QStringLiteral("DM"));
    TAReport = new TQXDataSet(this);
    TAReport->setObjectName(QStringLiteral("TAReport"));
    TAScript = new TQXDataSet(this);
    TAScript->setObjectName(QStringLiteral("TAScript"));
    // Both datasets work in the module's main transaction, so CommitTransaction() covers their
    // changes too.
    for (TQXDataSet *dataSet : {TAReport, TAScript}) {
        dataSet->SetDatabase(DB);
        dataSet->SetTransaction(Transaction);
        dataSet->SetLoadToMem(true);
    }

    // Select, refresh and insert share this list through %1. SQL pairs the insert's columns with
    // its values by position, so the VALUES list must keep the same order. A new column also has
    // to go into the update statement, which spells its columns out, and needs a field below.
    const QString reportColumns = QStringLiteral(
        "ID, NAME, TYP, DMTYP, DMNAME, WIZARDTYP, ERSTELLTVON, DATUM, WSQ, REPORT, HINTERGRUND, BESCHREIBUNG, "
        "OPTIONS, FRVERSION, BASEID, AKTIV, OPTID");
    TAReport->SetSelectSQL(QStringLiteral("SELECT %1\nFROM REPORT").arg(reportColumns));
    TAReport->SetRefreshSQL(QStringLiteral("SELECT %1\nFROM REPORT\nWHERE ID = :OLD_ID").arg(reportColumns));
    TAReport->SetInsertSQL(
        QStringLiteral(
            "INSERT INTO REPORT (%1)\nVALUES (:ID, :NAME, :TYP, :DMTYP, :DMNAME, :WIZARDTYP, :ERSTELLTVON, :DATUM, :WSQ, "
            ":REPORT, :HINTERGRUND, :BESCHREIBUNG, :OPTIONS, :FRVERSION, :BASEID, :AKTIV, :OPTID)")
            .arg(reportColumns));
    // The row is found by the key it had before editing, since ID itself is among the columns
    // being set.
    TAReport->SetUpdateSQL(QStringLiteral(
        "UPDATE REPORT SET\n  ID = :ID, NAME = :NAME, TYP = :TYP, DMTYP = :DMTYP, DMNAME = :DMNAME,\n"
        "  WIZARDTYP = :WIZARDTYP, ERSTELLTVON = :ERSTELLTVON, DATUM = :DATUM, WSQ = :WSQ, REPORT = :REPORT,\n"
        "  HINTERGRUND = :HINTERGRUND, BESCHREIBUNG = :BESCHREIBUNG, OPTIONS = :OPTIONS, FRVERSION = :FRVERSION,\n"
        "  BASEID = :BASEID, AKTIV = :AKTIV, OPTID = :OPTID\nWHERE ID = :OLD_ID"));
    TAReport->SetDeleteSQL(QStringLiteral("DELETE FROM REPORT\nWHERE ID = :OLD_ID"));
    new TQXIntegerField(TAReport, QStringLiteral("ID"));
    textField(TAReport, "NAME", 40);
    new TQXIntegerField(TAReport, QStringLiteral("TYP"));
    new TQXIntegerField(TAReport, QStringLiteral("DMTYP"));
    textField(TAReport, "DMNAME", 255);
    new TQXIntegerField(TAReport, QStringLiteral("WIZARDTYP"), ftSmallint);
    textField(TAReport, "ERSTELLTVON", 40);
    // The value carries a time as well, although the display format shows the day alone.
    auto *datum = new TQXDateField(TAReport, QStringLiteral("DATUM"));
    datum->SetWithTime(true);
    datum->SetDisplayFormat(QStringLiteral("dddd, dd. MMMM yyyy"));
    new TQXBlobField(TAReport, QStringLiteral("WSQ"), ftMemo);
    new TQXBlobField(TAReport, QStringLiteral("REPORT"), ftBlob);
    new TQXBlobField(TAReport, QStringLiteral("HINTERGRUND"), ftBlob);
    new TQXBlobField(TAReport, QStringLiteral("BESCHREIBUNG"), ftMemo);
    new TQXBlobField(TAReport, QStringLiteral("OPTIONS"), ftMemo);
    new TQXIntegerField(TAReport, QStringLiteral("FRVERSION"), ftSmallint);
    new TQXIntegerField(TAReport, QStringLiteral("BASEID"));
    textField(TAReport, "AKTIV", 1);
    new TQXIntegerField(TAReport, QStringLiteral("OPTID"), ftSmallint);

    TAScript->SetSelectSQL(QStringLiteral("SELECT ID, TYP, DATA, ORIGINAL\nFROM SCRIPT"));
    TAScript->SetRefreshSQL(
        QStringLiteral("SELECT ID, TYP, DATA, ORIGINAL\nFROM SCRIPT\nWHERE ID = :OLD_ID"));
    TAScript->SetInsertSQL(
        QStringLiteral("INSERT INTO SCRIPT (ID, TYP, DATA, ORIGINAL)\nVALUES (:ID, :TYP, :DATA, :ORIGINAL)"));
    TAScript->SetUpdateSQL(QStringLiteral(
        "UPDATE SCRIPT SET\n  ID = :ID, TYP = :TYP, DATA = :DATA, ORIGINAL = :ORIGINAL\nWHERE ID = :OLD_ID"));
    TAScript->SetDeleteSQL(QStringLiteral("DELETE FROM SCRIPT\nWHERE ID = :OLD_ID"));
    // A new script row draws its ID from the generator as soon as the record is created, so the
    // key is known before the row is posted.
    TAutoUpdateOptions &keys = TAScript->AutoUpdateOptions();
    keys.GeneratorName = QStringLiteral("E$ID");
    keys.KeyFields = QStringLiteral("ID");
    keys.UpdateTableName = QStringLiteral("SCRIPT");
    keys.WhenGetGenID = wgOnNewRecord;
    new TQXIntegerField(TAScript, QStringLiteral("ID"));
    new TQXIntegerField(TAScript, QStringLiteral("TYP"), ftSmallint);
    new TQXBlobField(TAScript, QStringLiteral("DATA"), ftMemo);
    textField(TAScript, "ORIGINAL", 1);

    CSV = new TCSVHandler(this);
    CSV->setObjectName(QStringLiteral("CSV"));
    CSV->SetTrennzeichen(QLatin1Char(';'));
    if (!DM)
        DM = this;
}

// Runs before the base destructor disconnects, so saving still finds an open connection if there
// was one. Errors are logged and dropped, because an exception that leaves a destructor ends the
// program.
TDM::~TDM()
{
    if (!IsShutDown() && (OptionsModified || DB->Connected())) {
        qWarning("DM: freed without Shutdown(); the user's options are saved, nothing is committed");
        if (OptionsModified) {
            try {
                saveUserOptions();
            } catch (...) {
                logDroppedError(this, "Saving the user's options");
            }
        }
    }
    if (DM == this)
        DM = nullptr;
}

// A start-up can fail with the connection already open, for example when AfterConnect() finds that
// the server refuses the suite's statements. That connection is closed here. A failing disconnect
// is only logged, as StartFailed already tells the owner.
void TDM::AfterConstruction()
{
    TDMDBTarvelo::AfterConstruction();
    if (StartFailed && DB->Connected()) {
        try {
            DB->SetConnected(false);
        } catch (const std::exception &e) {
            qWarning("DM: disconnecting after the failed start-up: %s", e.what());
        }
    }
}

// SaveNextUserOption() moves `number` on from 1 and ends the loop by setting it to 0. The test
// comes last, so it is called at least once.
void TDM::saveUserOptions()
{
    int number = 1;
    QString key;
    QString value;
    do
        SaveNextUserOption(number, key, value);
    while (number != 0);
}

// Does nothing without an active transaction. Unlike in ShutdownSteps(), a failing commit reaches
// the caller.
void TDM::CommitTransaction()
{
    if (Transaction->Active())
        Transaction->Commit();
}

// The commit has to come before the base steps, which roll back whatever is still active. It
// covers the whole main transaction, not the options alone; with no changed options there is no
// commit, and pending work is rolled back.
void TDM::ShutdownSteps()
{
    if (OptionsModified) {
        try {
            saveUserOptions();
            if (Transaction->Active())
                Transaction->Commit();
        } catch (...) {
            // A failing save must not keep the program from ending.
        }
    }
    TDMDBTarvelo::ShutdownSteps();
}
