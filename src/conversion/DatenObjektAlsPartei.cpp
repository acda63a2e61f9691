/*
 * Turns one object into a party of another, inside a savepoint of the module's transaction.
 * ConvertToParty finds both objects, locks the source, asks the preview for a refusal, creates the
 * party, moves the dependent rows and deletes the source, with a recording before and after the
 * moves. Each stage returns a TConversionOutcome; the first failed one skips the rest and the work
 * is undone. The constructor makes the queries from conversionSteps(), and AttachDatabase and
 * ApplyTransaction give them their transaction. Counts, renamed designations and party ID describe
 * the last conversion only, and a successful conversion is left uncommitted.
 */
#include "conversion/DatenObjektAlsPartei.h"

#include "conversion/ConversionDetails.h"
#include "conversion/ConversionPreview.h"
#include "errors/DatabaseErrorTexts.h"
#include "errors/ErrorHandler.h"
#include "modulebase/DatenDBConnect.h"

#include <QDebug>

#include <exception>

const QString TDMObjektAlsPartei::SavePointName = QStringLiteral("SPP");

namespace {

// Text fields of the module all store an empty text as NULL.
TQXStringField *textField(TQXDataSet *dataSet, const char *name, int size)
{
    auto *field = new TQXStringField(dataSet, QString::fromLatin1(name), size);
    field->SetEmptyStrToNull(true);
    return field;
}

TQXIntegerField *integerField(TQXDataSet *dataSet, const char *name, TFieldType type = ftInteger)
{
    return new TQXIntegerField(dataSet, QString::fromLatin1(name), type);
}

// The leading decimal digits of `text` as a number; 0 without any.
int leadingNumber(const QString &text)
{
    // Counts ASCII digits from the left and stops at the first other character: "7a" gives 7,
    // while "a7" and "-7" give 0. The caller passes at most two characters, so the conversion
    // cannot overflow.
    int digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    return digits == 0 ? 0 : text.left(digits).toInt();
}

} // namespace

// The line break separates the lines for the SQL parser, so a line needs no trailing blank to keep
// its last word apart from the next one.
QString statementText(const QStringList &lines) { return lines.join(u'\n'); }

TQXQuery *helperQuery(QObject *owner, const QString &sql)
{
    auto *query = new TQXQuery(owner);
    query->SetSQL(sql);
    query->SetOptions(TQXQuery::qoStartTransaction);
    return query;
}

// The number 7 gives "7-". The rename statement and the list of renamed designations both take the
// prefix from here, so the list shows what is stored.
QString designationPrefix(int lfdNr) { return QString::number(lfdNr) + u'-'; }

TSourceAddress splitSourceAddress(const QVariant &hnr, const QString &hnrTxt, const QString &objectNumber)
{
    TSourceAddress address;
    // House number and its text are joined without a separator and then cut at the slashes. 12
    // with "/1/2/5" gives house 12, Stiege 1, Geschoss 2 and Tuer 5; 12 with "a/" gives just house
    // "12a", as one empty part at the end is dropped. An empty text leaves no parts at all, hence
    // the test before parts[0].
    const QString text = (hnr.isNull() ? QString() : hnr.toString()) + hnrTxt;
    QStringList parts = text.split(u'/');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    if (!parts.isEmpty())
        address.HausNr = parts[0];
    // The door is the last part, and the parts before it fill up from the door outwards: "12/5"
    // has only a door, "12/2/5" a Geschoss as well. With five or more parts only the house number
    // is taken.
    switch (parts.size()) {
    case 2:
        address.Tuer = parts[1];
        break;
    case 3:
        address.Geschoss = parts[1];
        address.Tuer = parts[2];
        break;
    case 4:
        address.Stiege = parts[1];
        address.Geschoss = parts[2];
        address.Tuer = parts[3];
        break;
    default:
        break;
    }
    // The running number comes from the last two characters of the object number, so it is at most
    // 99: "4507" gives 7 and "4512" gives 12. If they do not start with a digit it is 0, and an
    // address without a door then gets the door "0".
    address.LfdNr = leadingNumber(objectNumber.right(2).trimmed());
    if (address.Tuer.isEmpty())
        address.Tuer = QString::number(address.LfdNr);
    return address;
}

TDMObjektAlsPartei::TDMObjektAlsPartei(QObject *owner)
    : TDMFIBVater(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsPartei"));
    // Each definition names the module member to fill, and later code reaches the query through
    // the same member pointer. A new step with a query of its own therefore needs a TQXQuery
    // pointer declared in the class, but no code here.
    for (const TConversionStepDef &step : conversionSteps()) {
        this->*step.Query.Member = makeQuery(step.Query.Name, step.Query.Lines);
        if (step.Renames)
            this->*step.Renames->Query.Member =
                makeQuery(step.Renames->Query.Name, step.Renames->Query.Lines);
    }
    for (const TConversionStepDef &step : conversionSteps())
        if (step.Renames)
            this->*step.Renames->Clashes.Member =
                makeQuery(step.Renames->Clashes.Name, step.Renames->Clashes.Lines);
    // WITH LOCK holds the row against changes by other transactions until this transaction ends.
    SPQuelleSperren = makeQuery("SPQuelleSperren", {"SELECT ID FROM Objekt WHERE ID=:ID WITH LOCK"});
    // One text serves both the query that ends a conversion and the delete statement of TAQuelle.
    const QStringList deleteSource{"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"};
    SPQuelleLoeschen = makeQuery("SPQuelleLoeschen", deleteSource);

    // The inner join means that an object whose Bewohner matches no person yields no row, and
    // ConvertToParty then reports the source as not found. TAZiel below has no join, so a target
    // needs no such person.
    TAQuelle = makeDataSet("TAQuelle",
                           {"SELECT O.ID, O.Nummer, O.Kunde, O.Bewohner, P.HNR, P.HNRTXT", "FROM Objekt O",
                            "JOIN Person P ON O.Bewohner=P.ID", "WHERE O.Nummer=:Objekt"},
                           true);
    TAQuelle->SetDeleteSQL(statementText(deleteSource));
    integerField(TAQuelle, "ID");
    textField(TAQuelle, "NUMMER", 10);
    textField(TAQuelle, "KUNDE", 10);
    integerField(TAQuelle, "BEWOHNER");
    integerField(TAQuelle, "HNR", ftSmallint);
    textField(TAQuelle, "HNRTXT", 40);

    TAZiel = makeDataSet(
        "TAZiel", {"SELECT O.ID, O.Nummer, O.Kunde ", "FROM Objekt O", "WHERE O.Nummer=:Objekt", ""}, true);
    // Only read, so its texts keep the plain field behaviour.
    integerField(TAZiel, "ID");
    new TQXStringField(TAZiel, QStringLiteral("NUMMER"), 10);
    new TQXStringField(TAZiel, QStringLiteral("KUNDE"), 10);

    TAWohnung =
        makeDataSet("TAWohnung",
                    {"SELECT Partei.ID, Partei.WgsNr, Partei.Person, Partei.Objekt, Partei.Kunde,",
                     "               Partei.Stiege, Partei.Geschoss, Partei.LfdNr,",
                     "               f_GetName(P.Titel, P.Name1) Name1, Person.Name2, Person.Tel1",
                     "FROM PARTEI", "LEFT JOIN Person P ON Partei.Person=Person.ID", "WHERE Objekt=:Nummer"},
                    false);
    TAWohnung->SetRefreshSQL(statementText(
        {"SELECT Partei.ID, Partei.WgsNr, Partei.Person, Partei.Objekt, Partei.Kunde,",
         "               Partei.Stiege, Partei.Geschoss, Partei.Lfdnr,",
         "               f_GetName(P.Titel, P.Name1) Name1, Person.Name2, Person.Tel1", "FROM PARTEI",
         "LEFT JOIN Person P ON Partei.Person=Person.ID", "WHERE Objekt=:Objekt AND WgsNr=:Wgsnr"}));
    // The insert and the update write only columns of PARTEI itself. NAME1, NAME2 and TEL1 are
    // fields of the data set too, but belong to the person and are not stored from here.
    TAWohnung->SetInsertSQL(
        statementText({"insert into PARTEI", "  (ID, OBJEKT, WGSNR, PERSON, KUNDE, STIEGE, GESCHOSS, LFDNR)",
                       "values", "  (:ID, :OBJEKT, :WGSNR, :PERSON, :KUNDE, :STIEGE, :GESCHOSS, :LFDNR)"}));
    TAWohnung->SetUpdateSQL(
        statementText({"update PARTEI", "set", "  ID = :ID,", "  OBJEKT = :OBJEKT,", "  WGSNR = :WGSNR,",
                       "  PERSON = :PERSON,", "  KUNDE = :KUNDE,", "  STIEGE = :STIEGE,",
                       "  GESCHOSS = :GESCHOSS,", "  LFDNR = :LFDNR", "where", "  ID = :OLD_ID"}));
    TAWohnung->SetDeleteSQL(statementText({"delete from PARTEI", "where", "  ID = :OLD_ID"}));
    TAutoUpdateOptions &autoUpdate = TAWohnung->AutoUpdateOptions();
    autoUpdate.UpdateTableName = QStringLiteral("PARTEI");
    autoUpdate.KeyFields = QStringLiteral("ID");
    autoUpdate.GeneratorName = QStringLiteral("G$ID");
    // The ID is drawn when a record is appended, not when it is posted. createParty depends on
    // this, as it reads the ID right after Append().
    autoUpdate.WhenGetGenID = wgOnNewRecord;
    integerField(TAWohnung, "ID");
    textField(TAWohnung, "OBJEKT", 10)->SetVisible(false);
    textField(TAWohnung, "WGSNR", 10);
    textField(TAWohnung, "STIEGE", 10);
    textField(TAWohnung, "GESCHOSS", 10);
    textField(TAWohnung, "NAME1", 82);
    textField(TAWohnung, "KUNDE", 10);
    integerField(TAWohnung, "PERSON")->SetVisible(false);
    textField(TAWohnung, "NAME2", 80);
    textField(TAWohnung, "TEL1", 80);
    integerField(TAWohnung, "LFDNR", ftSmallint);
    TAWohnung->FieldByName(QStringLiteral("OBJEKT"))
        ->SetConstraintErrorMessage(QStringLiteral("Partei ist keinem Objekt zugeordnet"));
    TAWohnung->FieldByName(QStringLiteral("WGSNR"))
        ->SetConstraintErrorMessage(QStringLiteral("Türnummer muß angegeben werden. (ESC-Taste drücken)"));
    TAWohnung->FieldByName(QStringLiteral("PERSON"))
        ->SetConstraintErrorMessage(QStringLiteral("Name der Partei noch nicht angelegt"));
    TAWohnung->FieldByName(QStringLiteral("KUNDE"))
        ->SetConstraintErrorMessage(QStringLiteral("Unbekannte Kundennummer"));
    Preview = new ConversionPreview(this);
    Recorder = new ConversionRecorder(this);
}

void TDMObjektAlsPartei::AttachDatabase()
{
    TDMFIBVater::AttachDatabase();
    // Until a module's transaction is set, the components work in the
    // connection module's main transaction.
    if (TDMDBConnect *module = connection()) {
        // Goes by the type of the child objects, so it also reaches the rename queries, which
        // SetConversionTransaction leaves out. SPGetID keeps the transaction it already has.
        // Without a connection module nothing is assigned.
        for (QObject *child : children()) {
            if (auto *query = qobject_cast<TQXQuery *>(child); query && query != SPGetID)
                query->SetTransaction(module->Transaction);
            else if (auto *dataSet = qobject_cast<TQXDataSet *>(child))
                dataSet->SetTransaction(module->Transaction);
        }
    }
}

TQXQuery *TDMObjektAlsPartei::makeQuery(const char *name, const QStringList &lines)
{
    auto *query = new TQXQuery(this);
    query->setObjectName(QString::fromLatin1(name));
    query->SetSQL(statementText(lines));
    return query;
}

TQXDataSet *TDMObjektAlsPartei::makeDataSet(const char *name, const QStringList &select, bool loadToMem)
{
    auto *dataSet = new TQXDataSet(this);
    dataSet->setObjectName(QString::fromLatin1(name));
    dataSet->SetSelectSQL(statementText(select));
    dataSet->SetLoadToMem(loadToMem);
    return dataSet;
}

// The savepoint of a conversion is set on Transaction(), and it can take back only what runs in
// that same transaction. A query or data set added to the conversion must therefore be covered
// here or by the base class.
void TDMObjektAlsPartei::SetConversionTransaction(TQXTransaction *value)
{
    // The renames follow the base rule.
    for (const TConversionStepDef &step : conversionSteps()) {
        (this->*step.Query.Member)->SetTransaction(value);
        if (step.Renames)
            (this->*step.Renames->Clashes.Member)->SetTransaction(value);
    }
    for (TQXQuery *query : {SPQuelleSperren, SPQuelleLoeschen})
        query->SetTransaction(value);
    for (TQXDataSet *dataSet : {TAQuelle, TAZiel, TAWohnung})
        dataSet->SetTransaction(value);
}

void TDMObjektAlsPartei::ApplyTransaction(TQXTransaction *value)
{
    // The base class goes first, so that the components of the conversion end up with this value
    // whatever it assigned to them.
    TDMFIBVater::ApplyTransaction(value);
    SetConversionTransaction(value);
}

void TDMObjektAlsPartei::OpenSource(const QString &nummer)
{
    // Closed first, so that the new number takes effect on a data set that was still open for
    // another object. The data set stays open for the caller to read, and an unknown number shows
    // only as an empty result.
    TAQuelle->Close();
    TAQuelle->ParamByName(QStringLiteral("OBJEKT")).SetAsString(nummer);
    TAQuelle->Open();
}

int TDMObjektAlsPartei::RepointRows(TQXQuery *query, const QString &alteNummer, const QString &nummer)
{
    // Sets only the two object numbers. Whatever else the statement takes, such as PARTEIID,
    // DATENSATZ or TUER, must be set by the caller before. It serves the moves and the renames
    // alike, as both name the source and the target in the same way.
    query->ParamByName(QStringLiteral("NUMMER")).SetAsString(nummer);
    query->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(alteNummer);
    query->ExecQuery();
    return query->RowsAffected();
}

void TDMObjektAlsPartei::ReadSourceAddress(const QString &nummer, QString &hausNr, QString &stiege,
                                           QString &geschoss, QString &tuer, int &lfdNr)
{
    // Leaves TAQuelle open on this object. The running number is taken from the number as stored,
    // not from the argument as typed, since its last two characters matter.
    OpenSource(nummer);
    const TSourceAddress address =
        splitSourceAddress(TAQuelle->FieldValues(QStringLiteral("HNR")),
                           TAQuelle->FieldByName(QStringLiteral("HNRTXT"))->AsString(),
                           TAQuelle->FieldByName(QStringLiteral("NUMMER"))->AsString());
    hausNr = address.HausNr;
    stiege = address.Stiege;
    geschoss = address.Geschoss;
    tuer = address.Tuer;
    lfdNr = address.LfdNr;
}

TConversionOutcome TDMObjektAlsPartei::stepFailed(TConversionStep step, const QString &message,
                                                  const std::exception &error, QObject *component)
{
    // Reporting must not hide the failure it reports: if the handler throws, that goes to the
    // warning log together with the original text, and the caller still gets the outcome for the
    // step that failed. Without a handler only the outcome is made.
    try {
        if (IErrorHandler *handler = errorHandler()) {
            // The exception arrives by reference, so its real type is still known here. Database
            // errors go to the handler with the component they came from, others are logged by
            // their text alone.
            if (const auto *database = dynamic_cast<const EQXDatabaseError *>(&error))
                handler->HandleDataSetError(*database, component);
            else
                handler->LogMessage(componentPath(component), QString::fromUtf8(error.what()));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << componentPath(this)
                             << "could not record why the conversion failed:" << e.what() << "("
                             << error.what() << ")";
    }
    return TConversionOutcome::failed(step, message, error);
}

TConversionOutcome TDMObjektAlsPartei::createParty(const QString &ziel, const QString &stiege,
                                                   const QString &geschoss, const QString &tuer, int lfdNr,
                                                   const QString &kunde, int bewohner, int &parteiId)
{
    try {
        if (!TAWohnung->Active())
            TAWohnung->Open();
        TAWohnung->Append();
        // The refresh after the post reads the row again by its door, which
        // may find another party of the target: the new party is the ID drawn
        // here.
        parteiId = TAWohnung->FieldByName(QStringLiteral("ID"))->AsInteger();
        // An empty kunde, stiege or geschoss is stored as NULL, because the text fields of this
        // data set are set up that way.
        TAWohnung->FieldByName(QStringLiteral("OBJEKT"))->SetAsString(ziel);
        TAWohnung->FieldByName(QStringLiteral("WGSNR"))->SetAsString(tuer);
        TAWohnung->FieldByName(QStringLiteral("STIEGE"))->SetAsString(stiege);
        TAWohnung->FieldByName(QStringLiteral("GESCHOSS"))->SetAsString(geschoss);
        TAWohnung->FieldByName(QStringLiteral("LFDNR"))->SetAsInteger(lfdNr);
        TAWohnung->FieldByName(QStringLiteral("KUNDE"))->SetAsString(kunde);
        TAWohnung->FieldByName(QStringLiteral("PERSON"))->SetAsInteger(bewohner);
        TAWohnung->Post();
        return TConversionOutcome::done();
    } catch (const std::exception &e) {
        // The exception may also come from opening the list, when there is no new record to
        // cancel. After a failed post the half-filled record has to go, or the data set would stay
        // in insert mode.
        if (TAWohnung->State() == dsInsert)
            TAWohnung->Cancel();
        return stepFailed(TConversionStep::Party, QStringLiteral("Partei konnte nicht angelegt werden"), e,
                          TAWohnung);
    }
}

TConversionOutcome TDMObjektAlsPartei::lockSource(int id)
{
    try {
        SPQuelleSperren->ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        SPQuelleSperren->ExecQuery();
        // Whether a row came back must be read before the query is closed. None means that the
        // source has vanished since OpenSource found it.
        const bool found = !SPQuelleSperren->Eof();
        SPQuelleSperren->Close();
        if (!found)
            return TConversionOutcome::failed(TConversionStep::SourceNotFound,
                                              QStringLiteral("Quellobjekt nicht gefunden!"));
        return TConversionOutcome::done();
    } catch (const EQXDatabaseError &e) {
        // Only a lock held by someone else becomes an outcome. Other errors pass through
        // ConvertToParty to its caller as exceptions.
        if (e.category() != EQXDatabaseError::Category::Lock)
            throw;
        return stepFailed(TConversionStep::SourceLocked, DatabaseErrorTexts::RecordLocked, e,
                          SPQuelleSperren);
    }
}

// Tries the move as it is and renames only after a unique violation, so designations stay
// unchanged where nothing clashes. Returns the rows moved, without the renamed ones. The rename
// happens once: if the target has "A" and "7-A" already, the second try fails as well and its
// exception reaches moveRows.
int TDMObjektAlsPartei::moveWithRename(const TConversionStepDef &step, const QString &quelle,
                                       const QString &ziel, int lfdNr)
{
    TQXQuery *move = this->*step.Query.Member;
    try {
        return RepointRows(move, quelle, ziel);
    } catch (const EQXDatabaseError &e) {
        // Renaming mends only a designation that the target already has.
        if (!step.Renames || e.category() != EQXDatabaseError::Category::Unique)
            throw;
    }
    const QString prefix = designationPrefix(lfdNr);
    // The clashes must be read before the rename. Afterwards the source's designations no longer
    // equal the target's and the query would not find them.
    TQXQuery *clashes = this->*step.Renames->Clashes.Member;
    clashes->ParamByName(QStringLiteral("NUMMER")).SetAsString(ziel);
    clashes->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(quelle);
    for (clashes->ExecQuery(); !clashes->Eof(); clashes->Next()) {
        const QString designation = clashes->Fields(0).AsString();
        // All three arguments are filled in together, so a percent sign in a designation is not
        // taken for a placeholder. Chimney "A" with prefix "7-" gives "Rauchfang A -> 7-A".
        m_renamed << QStringLiteral("%1 %2 -> %3%2").arg(step.Renames->Label, designation, prefix);
    }
    clashes->Close();
    TQXQuery *rename = this->*step.Renames->Query.Member;
    rename->ParamByName(QStringLiteral("TUER")).SetAsString(prefix);
    m_counts.RenamedDesignations += RepointRows(rename, quelle, ziel);
    // Only the two numbers are set again; the party, customer or record that moveRows put into
    // this query must still be in place.
    return RepointRows(move, quelle, ziel);
}

TConversionOutcome TDMObjektAlsPartei::moveRows(const QString &alteNummer, const QString &nummer,
                                                const QString &kunde, int parteiId, int zielId, int lfdNr)
{
    for (const TConversionStepDef &step : conversionSteps()) {
        TQXQuery *move = this->*step.Query.Member;
        try {
            // FindParam gives null where a statement lacks the parameter, so one loop serves every
            // step and each takes only the values it knows. The assignments are inside the try
            // block so that a failure in them is reported as a failure of this step too.
            if (TQXSQLVar *party = move->FindParam(QStringLiteral("PARTEIID")))
                party->SetAsInteger(parteiId);
            // An object without customer leaves the services without one, as
            // its party: an empty text would name a customer that does not
            // exist.
            if (TQXSQLVar *customer = move->FindParam(QStringLiteral("KUNDE"))) {
                if (kunde.isEmpty())
                    customer->Clear();
                else
                    customer->SetAsString(kunde);
            }
            if (TQXSQLVar *record = move->FindParam(QStringLiteral("DATENSATZ")))
                record->SetAsInteger(zielId);
            // Added, not assigned, because the two billing steps share a count: 3 rows and then 2
            // make 5.
            m_counts.*step.Count += moveWithRename(step, alteNummer, nummer, lfdNr);
        } catch (const std::exception &e) {
            // Leaves the loop at the first failure. The counts so far stay as they are until
            // undoConversion clears them.
            return stepFailed(step.Step, step.Failure, e, move);
        }
    }
    return TConversionOutcome::done();
}

// Turns an exception from the recorder into a failed outcome, so a conversion that could not be
// recorded is undone instead of being kept without its record.
TConversionOutcome TDMObjektAlsPartei::recordStep(const std::function<void()> &record)
{
    try {
        record();
        return TConversionOutcome::done();
    } catch (const std::exception &e) {
        return TConversionOutcome::failed(TConversionStep::Recording,
                                          QStringLiteral("Die Umwandlung konnte nicht aufgezeichnet werden"),
                                          e);
    }
}

TConversionOutcome TDMObjektAlsPartei::deleteSource(const QString &alteNummer)
{
    const QString deleteFailed = QStringLiteral("Ursprüngliches Objekt konnte nicht gelöscht werden!");
    try {
        SPQuelleLoeschen->ParamByName(QStringLiteral("OLD_NUMMER")).SetAsString(alteNummer);
        SPQuelleLoeschen->ExecQuery();
        // No row removed: the source was converted or deleted elsewhere, and
        // nothing of it was moved.
        if (SPQuelleLoeschen->RowsAffected() == 0)
            return TConversionOutcome::failed(TConversionStep::DeleteSource, deleteFailed);
        // Marks the transaction as holding uncommitted work. This is the last step of a
        // conversion, so the mark is set only when everything before it succeeded.
        SetUpdatesPending(true);
        return TConversionOutcome::done();
    } catch (const std::exception &e) {
        return stepFailed(TConversionStep::DeleteSource, deleteFailed, e, SPQuelleLoeschen);
    }
}

// Returns true if going back to the savepoint was enough, so that earlier work in the same
// transaction survives. False means that a rollback of the whole transaction was attempted
// instead.
bool TDMObjektAlsPartei::undoConversion(QXSavePointGuard &savePoint, bool partyPosted)
{
    m_counts = {};
    m_renamed.clear();
    try {
        savePoint.rollBack();
        // The party list would still show the party that is gone again.
        if (partyPosted && TAWohnung->Active()) {
            // Reading the list again is part of the same try block, so a failure here also leads
            // to the full rollback, even though the savepoint was already taken back.
            TAWohnung->Close();
            TAWohnung->Open();
        }
        return true;
    } catch (const std::exception &e) {
        // Half a conversion must never reach a later commit.
        qWarning().noquote() << componentPath(this) << "could not undo the conversion:" << e.what();
        try {
            Transaction()->Rollback();
        } catch (const std::exception &rollbackError) {
            qWarning().noquote() << componentPath(Transaction())
                                 << "could not be rolled back:" << rollbackError.what();
        }
        // Reached even when the rollback itself failed.
        SetUpdatesPending(false);
        return false;
    }
}

TConversionOutcome TDMObjektAlsPartei::ConvertToParty(const QString &quelle, const QString &ziel,
                                                      const QString &stiege, const QString &geschoss,
                                                      const QString &tuer, int lfdNr)
{
    // Cleared before the first check, so a refused call does not show the results of the
    // conversion before it. The returns up to the savepoint need no undo, as nothing has been
    // written by then.
    m_counts = {};
    m_renamed.clear();
    m_partyId = 0;
    const QString sameObject = QStringLiteral("Zielobjekt muss sich von Quellobjekt unterscheiden!");
    if (quelle == ziel)
        return TConversionOutcome::failed(TConversionStep::SameObject, sameObject);
    OpenSource(quelle);
    if (TAQuelle->IsEmpty())
        return TConversionOutcome::failed(TConversionStep::SourceNotFound,
                                          QStringLiteral("Quellobjekt nicht gefunden!"));
    TAZiel->Close();
    TAZiel->ParamByName(QStringLiteral("OBJEKT")).SetAsString(ziel);
    TAZiel->Open();
    if (TAZiel->IsEmpty())
        return TConversionOutcome::failed(TConversionStep::TargetNotFound,
                                          QStringLiteral("Zielobjekt nicht gefunden!"));
    // Numbers typed with trailing blanks still find their object.
    const int quelleId = TAQuelle->FieldByName(QStringLiteral("ID"))->AsInteger();
    const int zielId = TAZiel->FieldByName(QStringLiteral("ID"))->AsInteger();
    if (quelleId == zielId)
        return TConversionOutcome::failed(TConversionStep::SameObject, sameObject);
    // From here on the numbers as the database spells them, not as typed.
    const QString alteNummer = TAQuelle->FieldByName(QStringLiteral("NUMMER"))->AsString();
    const QString nummer = TAZiel->FieldByName(QStringLiteral("NUMMER"))->AsString();
    const QString kunde = TAQuelle->FieldByName(QStringLiteral("KUNDE"))->AsString();
    const int bewohner = TAQuelle->FieldByName(QStringLiteral("BEWOHNER"))->AsInteger();

    // From here on no return is taken before the end: every failed outcome has to run into the
    // release or undo below.
    QXSavePointGuard savePoint(*Transaction(), SavePointName);
    int parteiId = 0;
    TConversionOutcome outcome = lockSource(quelleId);
    // The refusal is looked up only once the source is locked, so that no other transaction can
    // alter the source's row between this check and the moves.
    if (outcome.Done) {
        // Rows that the conversion would leave without their object refuse it.
        const QString refusal = Preview->Refusal(alteNummer, quelleId);
        if (!refusal.isEmpty())
            outcome = TConversionOutcome::failed(TConversionStep::LeavesRowsBehind, refusal);
    }
    bool partyPosted = false;
    if (outcome.Done) {
        outcome = createParty(nummer, stiege, geschoss, tuer, lfdNr, kunde, bewohner, parteiId);
        partyPosted = outcome.Done;
    }
    if (outcome.FailedStep == TConversionStep::Party) {
        // What the preview knows of it, under the message.
        try {
            // Runs before the undo and only adds lines to the message; if it fails, the original
            // message stands. With tuer "5" already in use, the user also reads that the target
            // has door 5.
            const TConversionImpact impact = Preview->Read(alteNummer, nummer, tuer, lfdNr);
            if (impact.DoorTooLong)
                outcome.Message += QStringLiteral("\nDie Türnummer ist zu lang.");
            if (impact.DoorTaken)
                outcome.Message += QStringLiteral("\nDas Zielobjekt hat die Türnummer %1 schon.").arg(tuer);
        } catch (const std::exception &e) {
            qWarning().noquote() << componentPath(this) << "no reason for the failed party:" << e.what();
        }
    }
    // What the steps change, before and after, for taking it back later.
    if (outcome.Done)
        outcome = recordStep([&] { Recorder->Before(alteNummer, quelleId); });
    if (outcome.Done)
        outcome = moveRows(alteNummer, nummer, kunde, parteiId, zielId, lfdNr);
    // Takes the target's number and the new party, since the moved rows now hang on those, and
    // runs while the source still exists.
    if (outcome.Done)
        outcome = recordStep([&] { Recorder->After(nummer, zielId, parteiId); });
    if (outcome.Done)
        outcome = deleteSource(alteNummer);
    if (outcome.Done) {
        // Releasing keeps the changes in the open transaction. The party's ID is published only
        // after that, so it stays 0 for a conversion that did not succeed.
        savePoint.release();
        m_partyId = parteiId;
    } else {
        // Tells the caller that earlier uncommitted work in this transaction is affected as well,
        // not just the conversion.
        outcome.TransactionLost = !undoConversion(savePoint, partyPosted);
    }
    return outcome;
}
