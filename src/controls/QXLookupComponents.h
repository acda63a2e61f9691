#pragma once

#include "controls/QXCustomBox.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"

#include <QPointer>

class QXDataSetModel;
class QStyledItemDelegate;

enum TQXGridAlign {
    galNone,
    galFit,
    galLeft,
    galRight,
    galBottom,
    galTop,
    galRightBottom,
    galLeftBottom,
    galRightTop,
    galLeftTop
};

// Grid options of the drop-down grid; only the confirmation of deletes is used.
enum TGridOption { dgConfirmDelete = 1 };

// Characters that start a search: letters and digits (umlauts included),
// the blank, ! to &, ( to /, : ; ? and §.
bool IsSearchChar(QChar c);

// A box with a drop-down (grid or list) that searches and completes what is
// typed. The text area shows Color for a found or untouched text and
// ColorOnNew while the typed text matches nothing.
class TQXComboButtonBox : public TQXButtonBox
{
    Q_OBJECT
public:
    explicit TQXComboButtonBox(QWidget *parent = nullptr);
    ~TQXComboButtonBox() override;

    TColor ColorGrid = 0x00FFFBF0;
    TColor ColorOnNew = clAqua;
    int DropDownWidth = 0; // 0: the control's width
    TQXGridAlign DropDownAlign = galFit;
    bool DropDownOnArrow = true;
    TLocateOptions LocateOptions = loCaseInsensitive | loPartialKey;
    int MinSearch = 0;
    TNotifyEvent OnCloseUp;
    TNotifyEvent OnDropDown;

    int DropDownHeight() const { return m_dropDownHeight; }
    void SetDropDownHeight(int height);
    int DropDownCount() const { return m_dropDownCount; }
    void SetDropDownCount(int count);
    virtual int ItemHeight() const { return m_itemHeight; }
    virtual void SetItemHeight(int height);

    QString Text() const { return EditControl()->text(); }
    void SetText(const QString &text) { EditControl()->setText(text); }

    virtual void CloseUp(bool Accept);
    virtual void DropDown();
    virtual bool Search(const QString &S) = 0;
    virtual void DeleteItem() {}
    virtual QString GetSelectedText() const = 0;

    bool DroppedDown() const { return m_droppedDown; }
    bool Entered() const { return m_entered; }
    QWidget *Popup() const { return m_popup; }

protected:
    void ButtonClick(QObject *Sender) override;
    void DoEnter() override;
    void DoExit() override;
    bool ownsWidget(const QWidget *widget) const override;

    void SearchText(QString S, bool SetColour); // S by value: it may be Edit.Text()
    void CopySelected();
    void PositionPopup();
    void PopupKeyDown(int key);
    // The arrow, page, Enter and Escape keys typed into the edit.
    void DropDownKeys(int &key, Keys::ShiftState shift);
    // Moves the dataset or the list one entry on.
    virtual void MoveSelection(bool forward) = 0;
    void setTextAreaColor(TColor color) { Edit.SetColor(color); }
    int effectiveDropDownWidth() const { return std::max(DropDownWidth, width()); }

    QFrame *m_popup;
    int m_rememberedWidth = 0;
    bool m_droppedDown = false;
    bool m_entered = false;
    bool m_changedByUser = false;
    bool m_searchPending = false;
    TLocateOptions m_currentLocateOptions;

private:
    int m_dropDownHeight = 250;
    int m_dropDownCount = 19;
    int m_itemHeight = 13;
};

// An edit over one field of a lookup dataset: typed text is located in the
// dataset and completed, the drop-down grid shows the dataset.
class TQXLookupEdit : public TQXComboButtonBox
{
    Q_OBJECT
public:
    using TDataSetNotifyEvent = std::function<void(TQXDataSet *DataSet)>;
    using TSourceChangeEvent = std::function<void(QObject *Sender, const QVariant &Value)>;

    explicit TQXLookupEdit(QWidget *parent = nullptr);
    ~TQXLookupEdit() override;

    TQXDataSource *LookupSource() const { return m_source; }
    virtual void SetLookupSource(TQXDataSource *source);
    QString LookupField;
    // Drop-down grid columns: "FIELD;width in pixels" each.
    QStringList ColumnStrings;
    int GridOptions = 0;
    bool DeleteEnable() const;
    void SetDeleteEnable(bool enable);
    TColor ColorOnEdit = clWindow;
    TColor ColorSelectedFont = clRed;
    bool TrackLookup = false;
    bool MustFind = false;
    bool Required = false;
    bool AutoInsert = false;
    QString Filter;
    TDataSetNotifyEvent AfterInsert;
    TSourceChangeEvent OnSourceChange;
    TNotifyEvent OnValueChanged;

    void SetEditMode(bool On);
    bool EditMode() const { return m_editModeOn; }
    TQXLookupGrid *Grid() const { return m_grid; }
    // Builds the grid's columns from ColumnStrings; a width that is no number
    // raises "Wrong Field Definition".
    void BuildColumns();

    void DropDown() override;
    bool Search(const QString &S) override;
    // Builds what the search needs (all rows read, an index of the lookup
    // field) ahead of the first key; false when there was nothing to build.
    bool PrepareSearch();
    QString GetSelectedText() const override;

    // Whether the text is the lookup field's value of the current record
    // (not some typed text that matches nothing).
    bool ShowsCurrentRecord() const;
    // Shows the current record's value again, dropping what was typed: for
    // a window that moved the dataset itself while the user was typing.
    void FollowCurrentRecord();

protected:
    virtual void DataChange();
    void EditKeyDown(int &key, Keys::ShiftState shift) override;
    void EditKeyPress(QChar &key) override;
    void EditChange(QObject *Sender) override;
    virtual void InsertLookupRecord();
    virtual void UpdateLookupRecord();
    virtual void RestoreText();
    void DoEnter() override;
    void DoExit() override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void MoveSelection(bool forward) override;

private:
    struct Column
    {
        QString field;
        int width;
        bool selected;
    };
    TQXDataSet *dataSet() const;
    TQXField *lookupFieldObject() const;
    bool linkActive() const;
    void relink();
    void applyColumns();
    void fitGrid();
    void gridTypeAhead(QChar key);
    void deleteRecord();
    void writeLookupRecord(bool insert);

    QPointer<TQXDataSource> m_source;
    QPointer<TQXDataSet> m_linkedDataSet;
    QList<QMetaObject::Connection> m_link;
    TQXLookupGrid *m_grid;
    QXDataSetModel *m_model = nullptr;
    QStyledItemDelegate *m_selectedDelegate;
    QList<Column> m_columns;
    QString m_gridSearchBuffer;
    bool m_editModeOn = false;
    bool m_modifiedInEditMode = false;
    bool m_created = false;
};

// A box over a list of strings with the same typing and drop-down behaviour.
class TQXComboBox : public TQXComboButtonBox
{
    Q_OBJECT
public:
    using TGridKeyDeleteEvent = std::function<void(QObject *Sender, int Index, const QString &Item)>;

    explicit TQXComboBox(QWidget *parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList &items);
    bool DeleteEnable = false;
    TColor ColorSelectedFont = clRed;
    bool MustFind = false;
    bool Required = false;
    TGridKeyDeleteEvent OnGridKeyDelete;

    int ItemHeight() const override;
    void SetItemHeight(int height) override;
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The selected index when the text is the selected item, else the first
    // item equal to the text (without regard to case when searching so), else -1.
    int ItemIndexOfText() const;
    TQXCustomListBox *List() const { return m_list; }

    void DropDown() override;
    bool Search(const QString &S) override;
    void DeleteItem() override;
    QString GetSelectedText() const override;

protected:
    void EditKeyDown(int &key, Keys::ShiftState shift) override;
    void EditKeyPress(QChar &key) override;
    void EditChange(QObject *Sender) override;
    void DoExit() override;
    void showEvent(QShowEvent *e) override;
    void MoveSelection(bool forward) override;

private:
    void listTypeAhead(QChar key);
    void SelectItem(int index);

    TQXCustomListBox *m_list;
    QString m_listSearchBuffer;
    int m_listItemHeight;
};
