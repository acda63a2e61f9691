#include "conversion/DatenObjektAlsPartei.h"

#include "conversion/ConversionDetails.h"
#include "conversion/ConversionPreview.h"
#include "modulebase/DatenDBConnect.h"
#include "errors/DatabaseErrorTexts.h"
#include "platform/MessageBox.h"

#include <QDebug>

#include <exception>
#include <functional>

const QString TDMObjektAlsPartei::SavePointName = QStringLiteral("SPP");
const QString TDMObjektAlsPartei::UndoFailedMessage = QStringLiteral(
    u"Die Umwandlung konnte nicht zurückgenommen werden.\nAlle nicht gespeicherten Umwandlungen wurden verworfen.");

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
    int digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    return digits == 0 ? 0 : text.left(digits).toInt();
}

} // namespace

QString statementText(const QStringList &lines) { return lines.join(u'\n'); }

QString designationPrefix(int lfdNr) { return QString::number(lfdNr) + u'-'; }

TSourceAddress splitSourceAddress(const QVariant &hnr, const QString &hnrTxt, const QString &objectNumber)
{
    TSourceAddress address;
    const QString text = (hnr.isNull() ? QString() : hnr.toString()) + hnrTxt;
    QStringList parts = text.split(u'/');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    if (!parts.isEmpty())
        address.HausNr = parts[0];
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
    address.LfdNr = leadingNumber(objectNumber.right(2).trimmed());
    if (address.Tuer.isEmpty())
        address.Tuer = QString::number(address.LfdNr);
    return address;
}

TDMObjektAlsPartei::TDMObjektAlsPartei(QObject *owner)
    : TDMFIBVater(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsPartei"));
    SPFang = makeQuery("SPFang", {"UPDATE Rauchfang ", "SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"});
    SPFangNr = makeQuery("SPFangNr", {"UPDATE Rauchfang R", "SET Bezeichnung=:Tuer||Bezeichnung",
                                      "WHERE Objekt=:AlteNummer", "AND EXISTS (Select * FROM Rauchfang R1 ",
                                      "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"});
    SPFeuerstaette = makeQuery("SPFeuerstaette", {"UPDATE Feuerstaette ", "SET ParteiID=:ParteiID,",
                                                  "    Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"});
    SPFeuerNr =
        makeQuery("SPFeuerNr", {"UPDATE Feuerstaette R", "SET Bezeichnung=:Tuer||Bezeichnung",
                                "WHERE Objekt=:AlteNummer", "AND EXISTS (Select * FROM Feuerstaette R1 ",
                                "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"});
    SPEmission = makeQuery("SPEmission", {"UPDATE Emission SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"});
    SPPlanleistung =
        makeQuery("SPPlanleistung", {"UPDATE Planleistung ", "SET Objekt=:Nummer, ",
                                     "    ParteiID=:ParteiID, Kunde=:Kunde", " WHERE Objekt=:AlteNummer"});
    SPMangel = makeQuery("SPMangel", {"UPDATE Mangel ", "SET Objekt=:Nummer,",
                                      "Datensatz=:Datensatz, Tabelle=100001", "WHERE Objekt=:AlteNummer"});
    SPNotiz = makeQuery("SPNotiz", {"UPDATE Notiz SET Objekt=:Nummer,",
                                    "Datensatz=:Datensatz, Tabelle=100001", "WHERE Objekt=:AlteNummer"});
    SPOLE = makeQuery("SPOLE", {"UPDATE OLE SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPObjektabrechnung = makeQuery("SPObjektabrechnung",
                                   {"UPDATE Objektabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPLeistungsabrechnung = makeQuery(
        "SPLeistungsabrechnung", {"UPDATE Leistungsabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPTermin = makeQuery("SPTermin", {"UPDATE Termin SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPDokument = makeQuery("SPDokument", {"UPDATE Dokument SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPBefund = makeQuery("SPBefund", {"UPDATE Befund SET Objekt=:Nummer WHERE Objekt=:AlteNummer"});
    SPFangNrListe =
        makeQuery("SPFangNrListe", {"SELECT R.Bezeichnung FROM Rauchfang R", "WHERE R.Objekt=:AlteNummer",
                                    "AND EXISTS (SELECT * FROM Rauchfang R1",
                                    "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"});
    SPFeuerNrListe =
        makeQuery("SPFeuerNrListe", {"SELECT R.Bezeichnung FROM Feuerstaette R", "WHERE R.Objekt=:AlteNummer",
                                     "AND EXISTS (SELECT * FROM Feuerstaette R1",
                                     "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"});
    SPQuelleSperren = makeQuery("SPQuelleSperren", {"SELECT ID FROM Objekt WHERE ID=:ID WITH LOCK"});
    const QStringList deleteSource{"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"};
    SPQuelleLoeschen = makeQuery("SPQuelleLoeschen", deleteSource);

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

void TDMObjektAlsPartei::SetConversionTransaction(TQXTransaction *value)
{
    for (TQXQuery *query : {SPFang, SPFeuerstaette, SPEmission, SPPlanleistung, SPMangel, SPNotiz, SPOLE,
                            SPObjektabrechnung, SPLeistungsabrechnung, SPTermin, SPDokument, SPBefund,
                            SPQuelleSperren, SPQuelleLoeschen, SPFangNrListe, SPFeuerNrListe})
        query->SetTransaction(value);
    for (TQXDataSet *dataSet : {TAQuelle, TAZiel, TAWohnung})
        dataSet->SetTransaction(value);
}

void TDMObjektAlsPartei::ApplyTransaction(TQXTransaction *value)
{
    TDMFIBVater::ApplyTransaction(value);
    SetConversionTransaction(value);
}

void TDMObjektAlsPartei::OpenSource(const QString &nummer)
{
    TAQuelle->Close();
    TAQuelle->ParamByName(QStringLiteral("OBJEKT")).SetAsString(nummer);
    TAQuelle->Open();
}

int TDMObjektAlsPartei::RepointRows(TQXQuery *query, const QString &alteNummer, const QString &nummer)
{
    query->ParamByName(QStringLiteral("NUMMER")).SetAsString(nummer);
    query->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(alteNummer);
    query->ExecQuery();
    return query->RowsAffected();
}

void TDMObjektAlsPartei::ReadSourceAddress(const QString &nummer, QString &hausNr, QString &stiege,
                                           QString &geschoss, QString &tuer, int &lfdNr)
{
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

bool TDMObjektAlsPartei::createParty(const QString &ziel, const QString &stiege, const QString &geschoss,
                                     const QString &tuer, int lfdNr, const QString &kunde, int bewohner,
                                     int &parteiId)
{
    try {
        if (!TAWohnung->Active())
            TAWohnung->Open();
        TAWohnung->Append();
        // The refresh after the post reads the row again by its door, which
        // may find another party of the target: the new party is the ID drawn
        // here.
        parteiId = TAWohnung->FieldByName(QStringLiteral("ID"))->AsInteger();
        TAWohnung->FieldByName(QStringLiteral("OBJEKT"))->SetAsString(ziel);
        TAWohnung->FieldByName(QStringLiteral("WGSNR"))->SetAsString(tuer);
        TAWohnung->FieldByName(QStringLiteral("STIEGE"))->SetAsString(stiege);
        TAWohnung->FieldByName(QStringLiteral("GESCHOSS"))->SetAsString(geschoss);
        TAWohnung->FieldByName(QStringLiteral("LFDNR"))->SetAsInteger(lfdNr);
        TAWohnung->FieldByName(QStringLiteral("KUNDE"))->SetAsString(kunde);
        TAWohnung->FieldByName(QStringLiteral("PERSON"))->SetAsInteger(bewohner);
        TAWohnung->Post();
        return true;
    } catch (const std::exception &) {
        // The caller says so, once nothing of the party shows any more.
        if (TAWohnung->State() == dsInsert)
            TAWohnung->Cancel();
        return false;
    }
}

bool TDMObjektAlsPartei::lockSource(int id)
{
    try {
        SPQuelleSperren->ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        SPQuelleSperren->ExecQuery();
        const bool found = !SPQuelleSperren->Eof();
        SPQuelleSperren->Close();
        if (!found)
            showMessage(MsgKind::Error, QStringLiteral("Quellobjekt nicht gefunden!"));
        return found;
    } catch (const EQXDatabaseError &e) {
        if (e.category() != EQXDatabaseError::Category::Lock)
            throw;
        showMessage(MsgKind::Error, DatabaseErrorTexts::RecordLocked);
        return false;
    }
}

void TDMObjektAlsPartei::repointWithRename(TQXQuery *repoint, TQXQuery *rename, TQXQuery *clashes,
                                           const QString &table, const QString &quelle, const QString &ziel,
                                           int lfdNr, int &moved)
{
    try {
        moved = RepointRows(repoint, quelle, ziel);
    } catch (const EQXDatabaseError &e) {
        // Renaming mends only a designation that the target already has.
        if (e.category() != EQXDatabaseError::Category::Unique)
            throw;
        const QString prefix = designationPrefix(lfdNr);
        clashes->ParamByName(QStringLiteral("NUMMER")).SetAsString(ziel);
        clashes->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(quelle);
        for (clashes->ExecQuery(); !clashes->Eof(); clashes->Next()) {
            const QString designation = clashes->Fields(0).AsString();
            m_renamed << QStringLiteral("%1 %2 -> %3%2").arg(table, designation, prefix);
        }
        clashes->Close();
        rename->ParamByName(QStringLiteral("TUER")).SetAsString(prefix);
        m_counts.RenamedDesignations += RepointRows(rename, quelle, ziel);
        moved = RepointRows(repoint, quelle, ziel);
    }
}

bool TDMObjektAlsPartei::undoConversion(QXSavePointGuard &savePoint, bool partyPosted)
{
    m_counts = {};
    m_renamed.clear();
    try {
        savePoint.rollBack();
        // The party list would still show the party that is gone again.
        if (partyPosted && TAWohnung->Active()) {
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
        SetUpdatesPending(false);
        return false;
    }
}

TConversionCounts &TConversionCounts::operator+=(const TConversionCounts &other)
{
    const auto others = other.all();
    const auto mine = all();
    for (std::size_t i = 0; i < mine.size(); ++i)
        *mine[i] += *others[i];
    return *this;
}

bool TDMObjektAlsPartei::ConvertToParty(const QString &quelle, const QString &ziel, const QString &stiege,
                                        const QString &geschoss, const QString &tuer, int lfdNr)
{
    m_counts = {};
    m_renamed.clear();
    m_partyId = 0;
    const QString sameObject = QStringLiteral("Zielobjekt muss sich von Quellobjekt unterscheiden!");
    if (quelle == ziel) {
        showMessage(MsgKind::Error, sameObject);
        return false;
    }
    OpenSource(quelle);
    if (TAQuelle->IsEmpty()) {
        showMessage(MsgKind::Error, QStringLiteral("Quellobjekt nicht gefunden!"));
        return false;
    }
    TAZiel->Close();
    TAZiel->ParamByName(QStringLiteral("OBJEKT")).SetAsString(ziel);
    TAZiel->Open();
    if (TAZiel->IsEmpty()) {
        showMessage(MsgKind::Error, QStringLiteral("Zielobjekt nicht gefunden!"));
        return false;
    }
    // Numbers typed with trailing blanks still find their object.
    const int quelleId = TAQuelle->FieldByName(QStringLiteral("ID"))->AsInteger();
    const int zielId = TAZiel->FieldByName(QStringLiteral("ID"))->AsInteger();
    if (quelleId == zielId) {
        showMessage(MsgKind::Error, sameObject);
        return false;
    }
    // From here on the numbers as the database spells them, not as typed.
    const QString alteNummer = TAQuelle->FieldByName(QStringLiteral("NUMMER"))->AsString();
    const QString nummer = TAZiel->FieldByName(QStringLiteral("NUMMER"))->AsString();
    const QString kunde = TAQuelle->FieldByName(QStringLiteral("KUNDE"))->AsString();
    const int bewohner = TAQuelle->FieldByName(QStringLiteral("BEWOHNER"))->AsInteger();

    QXSavePointGuard savePoint(*Transaction(), SavePointName);
    bool result = false;
    int parteiId = 0;
    // Rows that the conversion would leave without their object refuse it.
    auto notRefused = [&] {
        const QString refusal = Preview->Refusal(alteNummer, quelleId);
        if (!refusal.isEmpty())
            showMessage(MsgKind::Error, refusal);
        return refusal.isEmpty();
    };
    bool partyFailed = false;
    const bool partyPosted =
        lockSource(quelleId) && notRefused()
        && !(partyFailed = !createParty(nummer, stiege, geschoss, tuer, lfdNr, kunde, bewohner, parteiId));
    QString failure;
    if (partyFailed) {
        failure = QStringLiteral("Partei konnte nicht angelegt werden");
        // What the preview knows of it, under the message.
        try {
            const TConversionImpact impact = Preview->Read(alteNummer, nummer, tuer, lfdNr);
            if (impact.DoorTooLong)
                failure += QStringLiteral("\nDie Türnummer ist zu lang.");
            if (impact.DoorTaken)
                failure += QStringLiteral("\nDas Zielobjekt hat die Türnummer %1 schon.").arg(tuer);
        } catch (const std::exception &e) {
            qWarning().noquote() << componentPath(this) << "no reason for the failed party:" << e.what();
        }
    }
    if (partyPosted) {
        // Each step with the message its failure shows; a failed step ends
        // the conversion.
        auto step = [&](const QString &text, const std::function<void()> &work) {
            if (!failure.isEmpty())
                return;
            try {
                work();
            } catch (const std::exception &) {
                failure = text;
            }
        };
        TConversionCounts &n = m_counts;
        const QString notRecorded = QStringLiteral("Die Umwandlung konnte nicht aufgezeichnet werden");
        step(notRecorded, [&] { Recorder->Before(alteNummer, quelleId); });
        step(QStringLiteral("Rauchfang konnte nicht angelegt werden!"), [&] {
            repointWithRename(SPFang, SPFangNr, SPFangNrListe, QStringLiteral("Rauchfang"), alteNummer,
                              nummer, lfdNr, n.Chimneys);
        });
        step(QStringLiteral("Feuerstätte konnte nicht angelegt werden"), [&] {
            SPFeuerstaette->ParamByName(QStringLiteral("PARTEIID")).SetAsInteger(parteiId);
            repointWithRename(SPFeuerstaette, SPFeuerNr, SPFeuerNrListe, QStringLiteral("Feuerstätte"),
                              alteNummer, nummer, lfdNr, n.Appliances);
        });
        step(QStringLiteral("Emissionsmessung konnte nicht umgeleitet werden"),
             [&] { n.Emissions = RepointRows(SPEmission, alteNummer, nummer); });
        step(QStringLiteral("Leistung konnte nicht umgeleitet werden"), [&] {
            SPPlanleistung->ParamByName(QStringLiteral("PARTEIID")).SetAsInteger(parteiId);
            // An object without customer leaves the services without one,
            // as its party: an empty text would name a customer that does
            // not exist.
            TQXSQLVar &kundeParam = SPPlanleistung->ParamByName(QStringLiteral("KUNDE"));
            if (kunde.isEmpty())
                kundeParam.Clear();
            else
                kundeParam.SetAsString(kunde);
            n.PlannedServices = RepointRows(SPPlanleistung, alteNummer, nummer);
        });
        step(QStringLiteral("Mangel konnte nicht umgeleitet werden"), [&] {
            SPMangel->ParamByName(QStringLiteral("DATENSATZ")).SetAsInteger(zielId);
            n.Defects = RepointRows(SPMangel, alteNummer, nummer);
        });
        step(QStringLiteral("Notiz konnte nicht umgeleitet werden"), [&] {
            SPNotiz->ParamByName(QStringLiteral("DATENSATZ")).SetAsInteger(zielId);
            n.Notes = RepointRows(SPNotiz, alteNummer, nummer);
        });
        step(QStringLiteral("Befund konnte nicht umgeleitet werden"),
             [&] { n.Findings = RepointRows(SPBefund, alteNummer, nummer); });
        step(QStringLiteral("Korrespondenz konnte nicht umgeleitet werden"),
             [&] { n.Documents = RepointRows(SPDokument, alteNummer, nummer); });
        step(QStringLiteral("Termin konnte nicht umgeleitet werden"),
             [&] { n.Appointments = RepointRows(SPTermin, alteNummer, nummer); });
        step(QStringLiteral("Skizzen konnte nicht umgeleitet werden"),
             [&] { n.AttachedFiles = RepointRows(SPOLE, alteNummer, nummer); });
        step(QStringLiteral("Rechnung konnte nicht umgeleitet werden"), [&] {
            n.BillingRows = RepointRows(SPObjektabrechnung, alteNummer, nummer);
            n.BillingRows += RepointRows(SPLeistungsabrechnung, alteNummer, nummer);
        });
        step(notRecorded, [&] { Recorder->After(nummer, zielId, parteiId); });
        const QString deleteFailed = QStringLiteral("Ursprüngliches Objekt konnte nicht gelöscht werden!");
        step(deleteFailed, [&] {
            SPQuelleLoeschen->ParamByName(QStringLiteral("OLD_NUMMER")).SetAsString(alteNummer);
            SPQuelleLoeschen->ExecQuery();
            // No row removed: the source was converted or deleted elsewhere,
            // and nothing of it was moved.
            if (SPQuelleLoeschen->RowsAffected() == 0) {
                failure = deleteFailed;
                return;
            }
            SetUpdatesPending(true);
            result = true;
        });
    }
    bool undone = true;
    if (result) {
        savePoint.release();
        m_partyId = parteiId;
    } else {
        undone = undoConversion(savePoint, partyPosted);
    }
    // Said once the rows are back as they were, so that no list shows the
    // half-made conversion while the message is open.
    if (!failure.isEmpty())
        showMessage(MsgKind::Error, failure);
    if (!undone)
        showMessage(MsgKind::Error, UndoFailedMessage);
    return result;
}
