/*
 * Turns a list of conversions into rows and runs them one at a time against the module. A reader
 * refuses byte 0 and missing columns while it is being built, then hands out trimmed rows until
 * the file ends. checkList sends a reader of its own through the whole file, so that a caller can
 * find bad input before convertListRow changes anything. convertListRow fills the gaps of a row
 * from its source object, converts it and writes the result back into the same row, from which
 * reportFields builds the report line.
 */
#include "conversion/ConversionList.h"

#include "conversion/DatenObjektAlsTolvane.h"
#include "textfiles/CSVHandler.h"

#include <QFile>

#include <exception>

namespace {

// A list file holding byte 0 is no text file; the line it is on. Read in
// pieces, so that the file is never held whole.
void refuseNulBytes(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return; // the reader names the file that cannot be read
    qint64 lineEnds = 0;
    while (true) {
        // At most 65536 bytes a piece. An empty piece ends the check, at the end of the file and
        // on a read error alike.
        const QByteArray piece = input.read(qint64(1) << 16);
        if (piece.isEmpty())
            return;
        const qsizetype nul = piece.indexOf('\0');
        if (nul >= 0)
            throw ETextFileError(QStringLiteral("Datei \"%1\", Zeile %2: Die Datei enthält ein Nullbyte.")
                                     .arg(file)
                                     .arg(lineEnds + QByteArrayView(piece).first(nul).count('\n') + 1));
        lineEnds += piece.count('\n');
    }
}

} // namespace

QStringList ListRow::reportFields() const
{
    // The order must match reportColumns(). The ID stays empty for a row that was not converted,
    // so that no 0 appears as a party.
    return {QString::number(Line),
            Quelle,
            Ziel,
            Tuer,
            Stiege,
            Geschoss,
            LfdNr,
            Converted ? QStringLiteral("umgewandelt") : Message,
            Converted ? QString::number(PartyID) : QString()};
}

const QStringList &ListRow::reportColumns()
{
    static const QStringList columns{
        QStringLiteral("Zeile"), QStringLiteral("Quelle"),   QStringLiteral("Ziel"),
        QStringLiteral("Tür"),   QStringLiteral("Stiege"),   QStringLiteral("Geschoss"),
        QStringLiteral("LfdNr"), QStringLiteral("Ergebnis"), QStringLiteral("Partei-ID")};
    return columns;
}

ListReader::ListReader(const QString &list, const QString &importConfig)
    : m_handler(std::make_unique<TCSVHandler>())
{
    // Must come before Open(), so that byte 0 is reported with its line whatever the handler would
    // make of it.
    refuseNulBytes(list);
    if (!importConfig.isEmpty()) {
        if (!QFile::exists(importConfig))
            throw ETextFileError(
                QStringLiteral("Die Importkonfiguration \"%1\" wurde nicht gefunden.").arg(importConfig));
        refuseNulBytes(importConfig);
    }
    m_handler->SetFilename(list);
    m_handler->SetConfigFile(importConfig);
    m_handler->Open();
    for (const QString &column : {QStringLiteral("QUELLE"), QStringLiteral("ZIEL")})
        if (!m_handler->HasField(column))
            throw ETextFileError(
                QStringLiteral("Datei \"%1\", Zeile 1: Die Spalte %2 fehlt.").arg(list, column));
}

ListReader::~ListReader() = default;

bool namesListColumns(const QString &list)
{
    try {
        // No configuration is set here, so only the names in the list's own header count.
        TCSVHandler handler;
        handler.SetFilename(list);
        handler.Open();
        return handler.HasField(QStringLiteral("QUELLE")) && handler.HasField(QStringLiteral("ZIEL"));
    } catch (const std::exception &) {
        return true;
    }
}

bool ListReader::next(ListRow &row)
{
    for (; !m_handler->Eof(); m_handler->Next()) {
        // Starts from a fresh row, so that a result in the caller's reused variable does not carry
        // over.
        row = ListRow();
        row.Line = m_handler->LineNumber();
        row.Quelle = m_handler->FieldByName(QStringLiteral("QUELLE")).trimmed();
        row.Ziel = m_handler->FieldByName(QStringLiteral("ZIEL")).trimmed();
        row.Tuer = m_handler->FieldByName(QStringLiteral("TUER")).trimmed();
        row.Stiege = m_handler->FieldByName(QStringLiteral("STIEGE")).trimmed();
        row.Geschoss = m_handler->FieldByName(QStringLiteral("GESCHOSS")).trimmed();
        row.LfdNr = m_handler->FieldByName(QStringLiteral("LFDNR")).trimmed();
        // Blank lines between the rows are no conversions.
        if (row.Quelle.isEmpty() && row.Ziel.isEmpty() && row.Tuer.isEmpty() && row.Stiege.isEmpty()
            && row.Geschoss.isEmpty() && row.LfdNr.isEmpty())
            continue;
        // Moves on before returning, because the next call starts at the handler's current row.
        // The line number was taken above.
        m_handler->Next();
        return true;
    }
    return false;
}

qsizetype checkList(const QString &list, const QString &importConfig)
{
    ListReader reader(list, importConfig);
    qsizetype count = 0;
    // An error further down is raised only when its line is read, hence the run to the end. Blank
    // rows are not in the count.
    for (ListRow row; reader.next(row);)
        ++count;
    return count;
}

void convertListRow(TDMObjektAlsTolvane &module, ListRow &row)
{
    // A row's messages on one line.
    const auto oneLine = [](QString text) { return text.replace(u'\n', u' '); };
    try {
        int lfdNr = 0;
        bool numberOk = true;
        // Must fit 16 bits: "40000" is refused just as "abc" is. An empty number is no error, it
        // is proposed below.
        if (!row.LfdNr.isEmpty())
            lfdNr = row.LfdNr.toShort(&numberOk);
        if (!numberOk) {
            row.Message = QStringLiteral("Laufende Nummer \"%1\" ist keine Zahl.").arg(row.LfdNr);
            return;
        }
        if (row.Quelle.isEmpty() || row.Ziel.isEmpty()) {
            row.Message = row.Quelle.isEmpty() ? QStringLiteral("Quellobjekt fehlt.")
                                               : QStringLiteral("Zielobjekt fehlt.");
            return;
        }
        // The source is read only when a value is missing, and a value given in the list is never
        // overwritten.
        if (row.Tuer.isEmpty() || row.Stiege.isEmpty() || row.Geschoss.isEmpty() || row.LfdNr.isEmpty()) {
            QString hausNr, stiege, geschoss, tuer;
            int proposedLfdNr = 0;
            module.ReadSourceAddress(row.Quelle, hausNr, stiege, geschoss, tuer, proposedLfdNr);
            // Without a source there is nothing to propose, and the gaps go to ConvertToParty as
            // they are.
            if (!module.TAQuelle->IsEmpty()) {
                if (row.Tuer.isEmpty())
                    row.Tuer = tuer;
                if (row.Stiege.isEmpty())
                    row.Stiege = stiege;
                if (row.Geschoss.isEmpty())
                    row.Geschoss = geschoss;
                if (row.LfdNr.isEmpty()) {
                    // Both are set: the number for the conversion, the text so that the report
                    // shows the number used.
                    lfdNr = proposedLfdNr;
                    row.LfdNr = QString::number(lfdNr);
                }
            }
        }
        row.Outcome = module.ConvertToParty(row.Quelle, row.Ziel, row.Stiege, row.Geschoss, row.Tuer, lfdNr);
        row.Converted = row.Outcome.Done;
        row.Counts = module.LastConversionCounts();
        row.PartyID = module.LastPartyID();
        QStringList messages = row.Outcome.Messages();
        for (QString &message : messages)
            message = oneLine(message);
        row.Message = messages.join(QStringLiteral(" / "));
    } catch (const std::exception &e) {
        // The exception may come after Converted was set, for instance from LastPartyID(), so the
        // results are reset.
        row.Converted = false;
        row.Counts = {};
        row.Outcome = TConversionOutcome::failed(TConversionStep::None, QString::fromUtf8(e.what()), e);
        row.Message = oneLine(row.Outcome.Message);
    }
    // The party list would keep every new party in memory.
    try {
        // Runs after success and failure alike. An error here is dropped, because the row's
        // outcome is already settled.
        module.TAWohnung->Close();
    } catch (const std::exception &) {
    }
    if (!row.Converted) {
        row.PartyID = 0;
        // The report prints Message as the result of an unconverted row, so it must not stay
        // empty.
        if (row.Message.isEmpty())
            row.Message = QStringLiteral("Die Umwandlung ist fehlgeschlagen.");
    }
}
