/*
 * Shows the outcome of a list conversion as a summary line above a read-only table. Everything is
 * built once in the constructor from the rows passed in; the window only reports and changes no
 * conversion itself. Converted is what decides a row's place in the counts and its colour.
 */
#include "forms/FormListe.h"

#include "controls/QXCustomBox.h"
#include "forms/FormKonverter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

TFOListe::TFOListe(const QString &list, const QList<ListRow> &rows, QWidget *parent)
    : TFOVater(QStringLiteral("FOListe"), parent)
{
    setWindowTitle(QStringLiteral("Liste umwandeln: %1").arg(list));
    resize(900, 420);
    setFormColor(this, tolvaneFormColor);

    const auto failed =
        std::count_if(rows.cbegin(), rows.cend(), [](const ListRow &r) { return !r.Converted; });
    auto *layout = new QVBoxLayout(this);
    LblSummary = new QLabel(this);
    LblSummary->setObjectName(QStringLiteral("LblSummary"));
    LblSummary->setWordWrap(true);
    // With 5 rows of which 2 failed this reads "3 Zeilen umgewandelt, 2 fehlgeschlagen." The hint
    // about saving follows only if at least one row was converted, as otherwise nothing is
    // pending.
    LblSummary->setText(
        QStringLiteral("%1 Zeilen umgewandelt, %2 fehlgeschlagen.").arg(rows.size() - failed).arg(failed)
        + (rows.size() > failed ? QStringLiteral(
               "\nDie Umwandlungen sind noch nicht gespeichert: \"Speichern\" (F2) behält sie, "
               "\"Verwerfen\" nimmt alle zurück, \"Rückgängig\" (Strg+Z) die letzte.")
                                : QString()));
    layout->addWidget(LblSummary);

    const QStringList &header = ListRow::reportColumns();
    GridRows = new QTableWidget(int(rows.size()), int(header.size()), this);
    GridRows->setObjectName(QStringLiteral("GridRows"));
    GridRows->setHorizontalHeaderLabels(header);
    GridRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRows->verticalHeader()->hide();
    GridRows->verticalHeader()->setDefaultSectionSize(GridRows->fontMetrics().height() + 4);
    for (int r = 0; r < rows.size(); ++r) {
        const ListRow &row = rows[r];
        const QStringList fields = row.reportFields();
        // Fields are placed by position, so reportFields must give them in the order of
        // reportColumns, which supplied the headings and the column count.
        for (int c = 0; c < fields.size(); ++c) {
            auto *item = new QTableWidgetItem(fields[c]);
            if (!row.Converted)
                item->setForeground(Qt::darkRed);
            // The table takes ownership of the item.
            GridRows->setItem(r, c, item);
        }
    }
    // Has to follow the filling, because the widths are measured from the cells' contents.
    GridRows->resizeColumnsToContents();
    layout->addWidget(GridRows, 1);

    auto *buttons = new QHBoxLayout;
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    // TFOVater swallows Escape unless this is set; here Escape may close the window, like the
    // button.
    EscapeCloses = true;
}
