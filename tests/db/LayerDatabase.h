#pragma once

// A fresh dialect-1 database file with a small schema of the layer tests,
// created through isql-fb and the embedded engine.

#include "db/QXDatabase.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QString firebirdConfigDir() { return QStringLiteral(TOLVANE_SOURCE_DIR "/config/firebird"); }

// Runs an isql-fb script (Windows-1252 bytes) against nothing or a file.
inline void runIsql(const QByteArray &script)
{
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), firebirdConfigDir());
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail")});
    ASSERT_TRUE(isql.waitForStarted());
    isql.write(script);
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    const QByteArray output = isql.readAll();
    ASSERT_EQ(isql.exitCode(), 0) << output.constData();
}

inline const char *layerSchema()
{
    return R"(
CREATE GENERATOR G$ID;
SET GENERATOR G$ID TO 100;
CREATE TABLE OBJEKT (
  ID INTEGER NOT NULL,
  NUMMER VARCHAR(10) NOT NULL,
  NAME1 VARCHAR(40),
  KUNDE VARCHAR(10),
  HNR SMALLINT,
  BETRAG DOUBLE PRECISION,
  PREIS NUMERIC(9,2),
  GROSS NUMERIC(18,0),
  BEARBEITUNG DATE,
  KENN CHAR(1) DEFAULT 'N',
  MEMO BLOB SUB_TYPE 1,
  CONSTRAINT PK_OBJEKT PRIMARY KEY (ID),
  CONSTRAINT TRCONSTR_21 UNIQUE (NUMMER)
);
INSERT INTO OBJEKT (ID, NUMMER, NAME1, KUNDE, HNR, BETRAG, PREIS, GROSS, BEARBEITUNG)
  VALUES (1, '1001', 'Maier', 'K1', 5, 100.5, 12.34, 123456789012345, '2007-05-03 17:45');
INSERT INTO OBJEKT (ID, NUMMER, NAME1, KUNDE, HNR) VALUES (2, '1002', 'Huber', 'K2', NULL);
INSERT INTO OBJEKT (ID, NUMMER, NAME1, KUNDE) VALUES (3, '1234', 'Moser', NULL);
INSERT INTO OBJEKT (ID, NUMMER, NAME1, KUNDE) VALUES (4, '2000', NULL, 'K4');
CREATE TABLE PARTEI (
  ID INTEGER NOT NULL PRIMARY KEY,
  OBJEKT VARCHAR(10) NOT NULL,
  WGSNR VARCHAR(10),
  LFDNR SMALLINT
);
INSERT INTO PARTEI VALUES (10, '1001', '1', 1);
INSERT INTO PARTEI VALUES (11, '1001', '2', 2);
INSERT INTO PARTEI VALUES (12, '1002', '1', 1);
COMMIT;
)";
}

// A temporary folder with a fresh database "layer.fdb" from the schema above.
class LayerDatabase
{
public:
    LayerDatabase()
    {
        path = dir.filePath(QStringLiteral("layer.fdb"));
        QByteArray script =
            "SET SQL DIALECT 1;\nCREATE DATABASE '" + path.toLocal8Bit() + "' USER 'SYSDBA';\n";
        script += layerSchema();
        runIsql(script);
    }

    // Sets up `db` (and `tr` as its default transaction) for this file.
    void setUp(TQXDatabase &db, TQXTransaction &tr) const
    {
        db.SetDBName(path);
        db.DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
        db.SetDefaultTransaction(&tr);
        tr.SetDefaultDatabase(&db);
    }

    QTemporaryDir dir;
    QString path;
};

// The layer tests' common fixture: a connection to a fresh layer file.
class LayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file.setUp(db, tr);
        db.SetConnected(true);
    }
    // The number of OBJEKT rows matching `where`, as `t` sees them.
    int countObjects(TQXTransaction &t, const QString &where = QStringLiteral("1=1"))
    {
        TQXQuery q;
        q.SetDatabase(&db);
        q.SetTransaction(&t);
        q.SetOptions(TQXQuery::qoStartTransaction);
        q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM OBJEKT WHERE ") + where);
        q.ExecQuery();
        return q.Fields(0).AsInteger();
    }
    LayerDatabase file;
    TQXDatabase db;
    TQXTransaction tr;
};
