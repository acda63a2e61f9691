#include "forms/FormJournal.h"

#include "controls/QXCustomBox.h"
#include "conversion/ConversionJournal.h"
#include "forms/FormKonverter.h"
#include "textfiles/UnitQXStreams.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <deque>

TFOJournal::TFOJournal(const ConversionJournal &journal, QWidget *parent)
    : TFOVater(QStringLiteral("FOJournal"), parent)
    , m_journal(journal)
{
    setWindowTitle(QStringLiteral("Umwandlungsjournal"));
    resize(900, 420);
    setFormColor(this, tolvaneFormColor);

    auto *layout = new QVBoxLayout(this);
    LblFile = new QLabel(this);
    LblFile->setObjectName(QStringLiteral("LblFile"));
    LblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LblFile);
    LblUnwritten = new QLabel(this);
    LblUnwritten->setObjectName(QStringLiteral("LblUnwritten"));
    LblUnwritten->setWordWrap(true);
    QPalette warning = LblUnwritten->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    LblUnwritten->setPalette(warning);
    layout->addWidget(LblUnwritten);

    GridJournal = new QTableWidget(this);
    GridJournal->setObjectName(QStringLiteral("GridJournal"));
    setupRowList(GridJournal);
    layout->addWidget(GridJournal, 1);

    auto *buttons = new QHBoxLayout;
    BtnCopy = new QPushButton(QStringLiteral("Nicht geschriebene Einträge kopieren"), this);
    BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setDefault(true);
    buttons->addWidget(BtnCopy);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);

    connect(BtnCopy, &QPushButton::clicked, this, [this] { qxGuard([this] { CopyUnwritten(); }); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    EscapeCloses = true;
    LoadEntries();
}

void TFOJournal::LoadEntries()
{
    const QStringList header = ConversionJournal::header();
    // The newest entries of the file, newest first.
    std::deque<QStringList> newest;
    qint64 entries = 0;
    QString problem;
    if (QFile::exists(m_journal.fileName())) {
        try {
            TQXCSVFileStream stream;
            stream.SetSeparator(u';');
            stream.StreamFromFile(m_journal.fileName());
            for (stream.First(); !stream.Eof(); stream.Next(), ++entries) {
                newest.push_front(stream.Values());
                if (newest.size() > std::size_t(ShownEntries))
                    newest.pop_back();
            }
        } catch (const std::exception &e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    const QList<TConversionRecord> &unwritten = m_journal.unwritten();
    QList<QStringList> rows;
    for (auto record = unwritten.crbegin(); record != unwritten.crend(); ++record)
        rows << ConversionJournal::fields(*record);
    rows.reserve(rows.size() + qsizetype(newest.size()));
    for (QStringList &row : newest)
        rows << std::move(row);

    QString fileText = QStringLiteral("Datei: %1").arg(m_journal.fileName());
    if (entries > ShownEntries)
        fileText += QStringLiteral(" (die neuesten %1 von %2 Einträgen)").arg(ShownEntries).arg(entries);
    LblFile->setText(problem.isEmpty() ? fileText : problem);
    const QString written =
        QStringLiteral(" noch nicht in die Datei geschrieben werden (oben, rot markiert): ");
    LblUnwritten->setText(unwritten.size() == 1
                              ? QStringLiteral("Eine gespeicherte Umwandlung konnte") + written
                                    + m_journal.error()
                              : QStringLiteral("%1 gespeicherte Umwandlungen konnten").arg(unwritten.size())
                                    + written + m_journal.error());
    LblUnwritten->setVisible(!unwritten.isEmpty());
    BtnCopy->setVisible(!unwritten.isEmpty());

    GridJournal->clear();
    GridJournal->setColumnCount(int(header.size()));
    GridJournal->setHorizontalHeaderLabels(header);
    GridJournal->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < header.size(); ++c) {
            auto *item = new QTableWidgetItem(rows[r].value(c));
            if (r < unwritten.size())
                item->setForeground(Qt::darkRed);
            GridJournal->setItem(r, c, item);
        }
    }
    GridJournal->resizeColumnsToContents();
}

void TFOJournal::CopyUnwritten()
{
    QApplication::clipboard()->setText(ConversionJournal::lines(m_journal.unwritten()));
}
