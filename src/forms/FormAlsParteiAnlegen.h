#pragma once

#include "forms/FormVater.h"

#include <QPointer>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TDMObjektAlsTolvane;
class TQXDataSet;
class TQXDataSource;
class TQXEdit;
class TQXFloatEdit;
class TQXLookupEdit;

// Converts one given object (the current source row of the converter window)
// into a party of a target chosen in the dialog, in the conversion module's
// transaction.
class TFOAlsParteiAnlegen : public TFOVater
{
    Q_OBJECT
public:
    explicit TFOAlsParteiAnlegen(QWidget *parent = nullptr);

    void SetModule(TDMObjektAlsTolvane *module);
    // The source object from the current row of `dataSet` (its OBJEKT or
    // NUMMER) with the proposal for the new party.
    void LoadSource(TQXDataSet *dataSet);
    std::function<void(QObject *Sender)> OnConverted;

    void BtnOkClick();
    void BitBtn1Click();
    // F3 and F4 move the target list back and forward.
    void FormKeyDown(int key);

    QString SourceNumber() const { return m_quelle; }

    QLabel *DBObjektNr;
    QLabel *DBName;
    QLabel *DBAdresse;
    QLabel *DBHausNr;
    QPlainTextEdit *Note;
    TQXLookupEdit *EDZielObjekt;
    TQXLookupEdit *EDName2;
    TQXEdit *EDHausNr;
    TQXEdit *EDStiege;
    TQXEdit *EDGeschoss;
    TQXEdit *EDTuer;
    TQXFloatEdit *EDLfdNr;
    QPushButton *BtnOk;
    QPushButton *BitBtn1;
    QTableView *DBGrid1;
    QTableView *DBGrid2;
    TQXDataSource *SRZiel;
    TQXDataSource *SRWohnung;

private:
    QPointer<TDMObjektAlsTolvane> m_module;
    QString m_quelle;
};
