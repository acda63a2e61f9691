#pragma once

// A small suite database with three objects and rows in every table that a
// conversion touches, the application's connection module on it, the message
// module and the conversion module as the converter window creates it.

#include "QStringPrinter.h"
#include "TestDatabase.h"

#include "conversion/DatenObjektAlsTolvane.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include <QMap>
#include <gtest/gtest.h>

#include <memory>

// NULL in a snapshot.
inline const QString Null = QStringLiteral("<NULL>");

// Every table a conversion reads or writes.
inline const QStringList &touchedTables()
{
    static const QStringList tables{QStringLiteral("OBJEKT"),
                                    QStringLiteral("PARTEI"),
                                    QStringLiteral("RAUCHFANG"),
                                    QStringLiteral("FEUERSTAETTE"),
                                    QStringLiteral("EMISSION"),
                                    QStringLiteral("PLANLEISTUNG"),
                                    QStringLiteral("MANGEL"),
                                    QStringLiteral("NOTIZ"),
                                    QStringLiteral("OLE"),
                                    QStringLiteral("OBJEKTABRECHNUNG"),
                                    QStringLiteral("LEISTUNGSABRECHNUNG"),
                                    QStringLiteral("TERMIN"),
                                    QStringLiteral("DOKUMENT"),
                                    QStringLiteral("BEFUND"),
                                    QStringLiteral("PERSON"),
                                    QStringLiteral("KUNDE")};
    return tables;
}

// Rows of the touched tables: table -> ID -> column -> value as text.
using Row = QMap<QString, QString>;
using Snapshot = QMap<QString, QMap<QString, Row>>;

// Every row of the tables a conversion touches, by ID, as `transaction` sees
// them.
inline Snapshot tableSnapshot(TQXDatabase *db, TQXTransaction *transaction)
{
    Snapshot result;
    TQXQuery query;
    query.SetDatabase(db);
    query.SetTransaction(transaction);
    query.SetOptions(TQXQuery::qoStartTransaction);
    for (const QString &table : touchedTables()) {
        query.Close();
        query.SetSQL(QStringLiteral("SELECT * FROM ") + table);
        for (query.ExecQuery(); !query.Eof(); query.Next()) {
            Row row;
            for (int c = 0; c < query.FieldCount(); ++c)
                row[query.Fields(c).Name()] = query.Fields(c).IsNull() ? Null : query.Fields(c).AsString();
            result[table][row.value(QStringLiteral("ID"))] = row;
        }
    }
    query.Close();
    return result;
}

// Objects: S07 (the usual source: customer K1, occupant 1 at 12/2/5, chimneys
// A and B, appliance F1), T01 (the usual target, ID 2: customer K2, party
// door 1, chimney A, appliance F1) and X11 (customer-less, with chimney A and
// appliance F1). Every other dependent table holds two rows of S07 (IDs 1
// and 2) and one each of T01 and X11. New IDs start at 1001.
inline QStringList fixtureRows()
{
    QStringList sql{
        "SET GENERATOR G$ID TO 1000",
        "INSERT INTO Ort (ID, PLZ, ORT) VALUES (1, '1010', 'Wien')",
        "INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (1, 'Hauptstraße', 1)",
        "INSERT INTO Person (ID, NAME1, ADRESSE, HNR, HNRTXT) VALUES (1, 'Huber', 1, 12, '/2/5')",
        "INSERT INTO Person (ID, NAME1, ADRESSE, HNR) VALUES (2, 'Maier', 1, 3)",
        "INSERT INTO Person (ID, NAME1, ADRESSE, HNR) VALUES (3, 'Gruber', 1, 4)",
        "INSERT INTO Kunde (ID, NUMMER, PERSON) VALUES (1, 'K1', 1)",
        "INSERT INTO Kunde (ID, NUMMER, PERSON) VALUES (2, 'K2', 2)",
        "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (1, 'S07', 'K1', 1)",
        "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (2, 'T01', 'K2', 2)",
        "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (3, 'X11', NULL, 3)",
        "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (1, 'T01', '1', 2)",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (1, 'S07', 'A')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (2, 'S07', 'B')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (3, 'T01', 'A')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (4, 'X11', 'A')",
        "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG, RAUCHFANG) VALUES (1, 'S07', 'F1', 1)",
        "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG, RAUCHFANG) VALUES (2, 'S07', 'F2', 2)",
        "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG, PARTEIID) VALUES (3, 'T01', 'F1', 1)",
        "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (4, 'X11', 'F1')",
    };
    // Two rows of the source and one of each other object in the remaining tables.
    const QStringList plain{"Emission", "Befund",           "Dokument",           "Termin",
                            "OLE",      "Objektabrechnung", "Leistungsabrechnung"};
    const QStringList objects{"S07", "S07", "T01", "X11"};
    for (const QString &table : plain)
        for (int i = 0; i < objects.size(); ++i)
            sql << QStringLiteral("INSERT INTO %1 (ID, OBJEKT) VALUES (%2, '%3')")
                       .arg(table)
                       .arg(i + 1)
                       .arg(objects[i]);
    for (int i = 0; i < objects.size(); ++i) {
        sql << QStringLiteral(
                   "INSERT INTO Planleistung (ID, OBJEKT, KUNDE, PARTEIID) VALUES (%1, '%2', %3, %4)")
                   .arg(i + 1)
                   .arg(objects[i], objects[i] == "T01" ? "'K2'" : "NULL",
                        objects[i] == "T01" ? "1" : "NULL");
        for (const char *table : {"Mangel", "Notiz"})
            sql << QStringLiteral(
                       "INSERT INTO %1 (ID, OBJEKT, DATENSATZ, TABELLE) VALUES (%2, '%3', %4, 100002)")
                       .arg(QLatin1String(table))
                       .arg(i + 1)
                       .arg(objects[i])
                       .arg(i + 1);
    }
    return sql;
}

class ConversionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database = std::make_unique<TestDatabase>();
        database->sql().execute(fixtureRows());
        extraSetUp(database->sql());
        database->closeSql();

        mm = std::make_unique<TMM>();
        messageSource = new TQXMessageSource(mm.get());
        messageSource->SetMessageHandler(mm->QX);
        messageSource->OnMessage = [this](TQXMessage &message) {
            if (message.Msg == QXMsg::UpdatesPending)
                pendingMessages << message.Payload.toInt();
        };

        connection = std::make_unique<TDMDBConnect>();
        ASSERT_EQ(ConnectionModule, connection.get());
        connection->DB->SetDBName(database->path());
        connection->DB->DBParams() = loginParams();
        ASSERT_TRUE(connection->OpenConnection());

        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    }

    void TearDown() override
    {
        otherModule.reset();
        otherConnection.reset();
        if (module)
            module->close();
        module.reset();
        connection.reset();
        mm.reset();
    }

    // A second workstation on the same database: its own attachment and its
    // own conversion module and transaction.
    TDMObjektAlsTolvane &otherWorkstation()
    {
        otherConnection = std::make_unique<TDMDBConnect>();
        otherConnection->DB->SetDBName(database->path());
        otherConnection->DB->DBParams() = loginParams();
        EXPECT_TRUE(otherConnection->OpenConnection());
        // Modules attach to the application's connection module.
        TDMDBConnect *const application = ConnectionModule;
        ConnectionModule = otherConnection.get();
        otherModule.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
        ConnectionModule = application;
        return *otherModule;
    }

    // Schema or rows a test adds before the module connects.
    virtual void extraSetUp(TestConnection &) {}
    // The program's login to the database.
    virtual QStringList loginParams() const { return {QStringLiteral("user_name=SYSDBA")}; }

    // Runs a conversion; what it answered is kept in `outcome`.
    bool convert(const QString &source, const QString &target, const QString &door = QStringLiteral("5"),
                 int lfdNr = 3, const QString &stiege = {}, const QString &geschoss = QStringLiteral("2"))
    {
        outcome = module->ConvertToParty(source, target, stiege, geschoss, door, lfdNr);
        return outcome.Done;
    }
    // The message of the last conversion, for a failed assertion.
    std::string why() const { return outcome.Message.toStdString(); }

    // The rows as the module's transaction sees them.
    Snapshot snapshot() { return tableSnapshot(connection->DB, module->Transaction); }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TMM> mm;
    TQXMessageSource *messageSource = nullptr;
    QList<int> pendingMessages;
    std::unique_ptr<TDMDBConnect> connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
    std::unique_ptr<TDMDBConnect> otherConnection;
    std::unique_ptr<TDMObjektAlsTolvane> otherModule;
    TConversionOutcome outcome;
    // The conversion shows no message itself; the recorder would keep one.
    MessageRecorder messages;
};
