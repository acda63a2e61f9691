#pragma once

#include "conversion/ConversionList.h"
#include "forms/FormVater.h"

#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

// What became of the rows of a list converted in the converter window: one
// line per row with its result or message, the failed ones marked. The
// conversions are pending in the window until they are saved or discarded.
class TFOListe : public TFOVater
{
    Q_OBJECT
public:
    TFOListe(const QString &list, const QList<ListRow> &rows, QWidget *parent = nullptr);

    QLabel *LblSummary;
    QTableWidget *GridRows;
    QPushButton *BtnClose;
};
