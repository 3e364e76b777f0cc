/*
 * Checks how KQAbstractTableModel shows a kesto::KTableModel through a list of KQColumnFormat
 * entries: which cell text, header and editable flag each column gets, and how edits reach the
 * table. Each test fills a table from the two receiver rows, gives the model formats and a table,
 * and then reads the model through the plain QAbstractItemModel interface. Where a test sets no
 * format for a column, the expected results come from the loaded columns. QAbstractItemModelTester
 * watches several tests and fails them if the model breaks Qt's model rules while it changes.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>
#include <KestoQtExtensions/KQColumnFormat.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <string>
#include <vector>

using Formats = std::vector<KQColumnFormat>;
using Flags = QList<bool>;
Q_DECLARE_METATYPE(Formats)

namespace {

using Row = std::map<std::string, std::string>;

// Two receiver rows; sorted key order is offset, pulsewidth, scale.
const std::vector<Row> receiverRows = {
    {{"Scale", "3"}, {"Offset", "50"}, {"pulseWidth", "80"}},
    {{"Scale", "4"}, {"Offset", "60"}, {"pulseWidth", "90"}},
};

// Adds one record per row to the table, giving each key and its text to the record by pointer.
// With an empty list the table is left unchanged.
void fill(kesto::KTableModel& table, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        kesto::KRecord record;
        for (const auto& [name, value] : row)
            record.value(&name, &value);
        table.addRecord(&record);
    }
}

// Copies record number row out of the table and returns the text stored under name. The writes are
// checked this way, without going through the Qt model.
std::string valueIn(const kesto::KTableModel& table, long row, const std::string& name)
{
    kesto::KRecord record;
    table.getRecord(row, &record);
    return record.value(&name);
}

// Collects the DisplayRole text of every column in one row, so a whole row can be compared in one
// QCOMPARE.
QStringList rowTexts(const QAbstractItemModel& model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

QStringList horizontalHeaders(const QAbstractItemModel& model)
{
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers << model.headerData(column, Qt::Horizontal).toString();
    return headers;
}

// Views only hand out indexes inside the model's columns; the rules for columns beyond the
// formats apply to tables whose loaded columns outnumber them, so these indexes are made here.
class AnyIndexModel : public KQAbstractTableModel
{
public:
    // createIndex does no range check, so this can build an index at a column past columnCount(),
    // which index() would refuse.
    QModelIndex anyIndex(int row, int column) const { return createIndex(row, column); }
};

} // namespace

class KQAbstractTableModelTest : public QObject
{
    Q_OBJECT

private slots:
    void columnFormatConstructors();
    void staysConsistentUnderTester();
    void showsTableThroughFormats_data();
    void showsTableThroughFormats();
    void withoutTable();
    void writesEdits_data();
    void writesEdits();
};

// Each case has its column number equal to its place in the list. The name_ check shows that every
// constructor lowercases the key, "DEADTIME" included. A header, mask or flag that is not given
// comes out empty or false.
void KQAbstractTableModelTest::columnFormatConstructors()
{
    struct Case
    {
        KQColumnFormat format;
        std::string header;
        std::string inputMask;
        bool editable;
    };
    const std::vector<Case> cases = {
        {KQColumnFormat(0, "deadTime"), "", "", false},
        {KQColumnFormat(1, "DEADTIME", "Dead Time"), "Dead Time", "", false},
        {KQColumnFormat(2, "deadTime", "Dead Time", std::string("0000")), "Dead Time", "0000",
         false},
        // A literal mask must not be taken for the editable flag.
        {KQColumnFormat(3, "deadTime", "Dead Time", "0000"), "Dead Time", "0000", false},
        {KQColumnFormat(4, "deadTime", "Dead Time", true), "Dead Time", "", true},
        {KQColumnFormat(5, "deadTime", "Dead Time", "0000", true), "Dead Time", "0000", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QCOMPARE(c.format.column_, int(i));
        QCOMPARE(c.format.name_, std::string("deadtime"));
        QCOMPARE(c.format.header_, c.header);
        QCOMPARE(c.format.inputMask_, c.inputMask);
        QCOMPARE(c.format.editable_, c.editable);
    }
}

void KQAbstractTableModelTest::staysConsistentUnderTester()
{
    kesto::KTableModel table;
    fill(table, receiverRows);
    Formats formats = {KQColumnFormat(0, "scale", "Scale"),
                       KQColumnFormat(1, "offset", "Offset", true)};
    KQAbstractTableModel model;
    // The tester checks the model on every signal it emits from here on, through the format, table
    // and refresh changes below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.addColumnFormats(&formats);
    model.setTableModel(&table);
    model.refresh();
    // Column 1's format is editable, so an EditRole write to row 1 is accepted.
    QVERIFY(model.setData(model.index(1, 1), QString("61"), Qt::EditRole));
    // Cells of a table have no children of their own.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);

    // Adding the same two rows again gives the table four rows. Passing an empty list then
    // replaces the two formats and does not add to them.
    fill(table, receiverRows);
    Formats none;
    model.addColumnFormats(&none);
    model.refresh();
    // refresh picks up the rows added to the table. With no formats the model shows no columns.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 0);

    // After the table is cleared, refresh brings the row count down to zero.
    table.clear();
    model.refresh();
    QCOMPARE(model.rowCount(), 0);
}

void KQAbstractTableModelTest::showsTableThroughFormats_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<QStringList>("headers");
    // One flag per column plus one for the column just beyond them.
    QTest::addColumn<Flags>("editable");

    // The format keys "Scale" and "pulseWidth" still find the stored keys, so row 0 shows 3 and
    // 80.
    QTest::newRow("keys in any case")
        << Formats{KQColumnFormat(0, "Scale", "Scale"),
                   KQColumnFormat(1, "pulseWidth", "Width", true)}
        << QStringList{"3", "80"} << QStringList{"Scale", "Width"} << Flags{false, true, false};
    // Data follows column_, header and flag follow the place in the list.
    QTest::newRow("formats out of order")
        << Formats{KQColumnFormat(1, "scale", "Scale", true), KQColumnFormat(0, "offset", "Offset")}
        << QStringList{"50", "3"} << QStringList{"Scale", "Offset"} << Flags{true, false, false};
    // No format has column_ 1, so view column 1 shows no text, while its header and editable flag
    // still come from the second format in the list.
    QTest::newRow("format column that nothing matches")
        << Formats{KQColumnFormat(0, "scale", "Scale"), KQColumnFormat(7, "offset", "Offset", true)}
        << QStringList{"3", ""} << QStringList{"Scale", "Offset"} << Flags{false, true, false};
    // All twelve formats have column_ 0, so only view column 0 shows data (offset 50). The other
    // eleven columns are empty and no column is editable.
    QTest::newRow("twelve formats") << Formats(12, KQColumnFormat(0, "offset"))
                                    << QStringList{"50", "", "", "", "", "", "", "", "", "", "", ""}
                                    << QStringList(12, "") << Flags(13, false);
    // With no formats there are no columns. The single flag is for column 0, which is already
    // beyond them.
    QTest::newRow("no formats and no loaded columns")
        << Formats{} << QStringList{} << QStringList{} << Flags{false};
}

// The three earlier formats are replaced by the row's own list. The null call after them keeps
// that list, which the columnCount check shows. setTableModel alone, with no refresh, is enough
// for the rows to show.
void KQAbstractTableModelTest::showsTableThroughFormats()
{
    QFETCH(Formats, formats);
    QFETCH(QStringList, firstRow);
    QFETCH(QStringList, headers);
    QFETCH(Flags, editable);

    kesto::KTableModel table;
    fill(table, receiverRows);
    AnyIndexModel model;
    Formats earlier = {KQColumnFormat(0, "scale", "Earlier", true),
                       KQColumnFormat(1, "scale", "Earlier", true),
                       KQColumnFormat(2, "scale", "Earlier", true)};
    model.addColumnFormats(&earlier);
    model.addColumnFormats(&formats);
    model.addColumnFormats(nullptr);
    model.setTableModel(&table);

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(formats.size()));
    QCOMPARE(rowTexts(model, 0), firstRow);
    QCOMPARE(horizontalHeaders(model), headers);
    // The header of the first column past the formats is its own number as text, for example "2"
    // when there are two formats.
    QCOMPARE(model.headerData(int(formats.size()), Qt::Horizontal).toString(),
             QString::number(formats.size()));
    // Vertical headers number the rows from 0.
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString("0"));
    QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString("1"));
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());

    const int flagColumns = int(editable.size());
    // The tester is made only after setup, so it watches the flag and alignment queries but not
    // the loading.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The last flag is read through anyIndex, because that column lies outside columnCount().
    for (int column = 0; column < flagColumns; ++column)
        QCOMPARE(bool(model.flags(model.anyIndex(0, column)) & Qt::ItemIsEditable),
                 editable[column]);
    // Every cell gives the same TextAlignmentRole value, 132.
    for (int column = 0; column < model.columnCount(); ++column)
        QCOMPARE(model.data(model.index(1, column), Qt::TextAlignmentRole).toInt(), 132);
}

// Shows a model that has formats but no table: it answers queries without data and does not reset.
void KQAbstractTableModelTest::withoutTable()
{
    Formats formats = {KQColumnFormat(0, "scale", "Scale"), KQColumnFormat(1, "offset")};
    AnyIndexModel model;
    model.addColumnFormats(&formats);
    // The pointer only marks a value. The check after it shows that getTableModel leaves its
    // output alone when it has no table.
    kesto::KTableModel* untouched = reinterpret_cast<kesto::KTableModel*>(&formats);
    QVERIFY(!model.getTableModel(&untouched));
    QCOMPARE(untouched, reinterpret_cast<kesto::KTableModel*>(&formats));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.refresh();
    // refresh without a table emits no modelReset.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(), 0);
    // Columns come from the formats alone. The second format has no header, so its header is
    // empty.
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(horizontalHeaders(model), (QStringList{"Scale", ""}));
    // Even with no rows, an index built by hand still gets the alignment value but no display
    // text, and the write is refused.
    QCOMPARE(model.data(model.anyIndex(0, 0), Qt::TextAlignmentRole).toInt(), 132);
    QVERIFY(!model.data(model.anyIndex(0, 0), Qt::DisplayRole).isValid());
    QVERIFY(!model.setData(model.anyIndex(0, 0), QString("1"), Qt::EditRole));

    kesto::KTableModel table;
    model.setTableModel(&table);
    kesto::KTableModel* shown = nullptr;
    QVERIFY(model.getTableModel(&shown));
    QCOMPARE(shown, &table);
    model.refresh();
    // Setting the table and refreshing it emit exactly one reset between them.
    QCOMPARE(resets.count(), 1);
}

void KQAbstractTableModelTest::writesEdits_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    // Formats: column 0 is pulseWidth; column 1 is beyond them and reaches position 1 of the
    // sorted keys, which is pulsewidth too.
    QTest::newRow("by key") << 1 << 0 << int(Qt::EditRole) << true << "pulsewidth"
                            << "42";
    QTest::newRow("by position") << 1 << 1 << int(Qt::EditRole) << true << "pulsewidth"
                                 << "42";
    // Only EditRole writes are taken; row 1 keeps its 90.
    QTest::newRow("display role") << 1 << 0 << int(Qt::DisplayRole) << false << "pulsewidth"
                                  << "90";
    // Row 2 is past the two loaded rows, so the write is refused and the table is unchanged.
    QTest::newRow("row beyond the table") << 2 << 0 << int(Qt::EditRole) << false << "pulsewidth"
                                          << "90";
}

// Each row writes "42" through the model and then reads the table directly.
void KQAbstractTableModelTest::writesEdits()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, accepted);
    QFETCH(QString, key);
    QFETCH(QString, stored);

    kesto::KTableModel table;
    fill(table, receiverRows);
    AnyIndexModel model;
    Formats formats = {KQColumnFormat(0, "pulseWidth", "Width", true)};
    model.addColumnFormats(&formats);
    model.setTableModel(&table);
    const QModelIndex index = model.anyIndex(row, column);

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.setData(index, QString("42"), role), accepted);
    QCOMPARE(valueIn(table, 1, key.toStdString()), stored.toStdString());
    // Row 0 keeps 80 in every case, so a write reaches only the row of its index.
    QCOMPARE(valueIn(table, 0, key.toStdString()), std::string("80"));
    // An accepted write emits one dataChanged whose first and last index are both the edited cell.
    // A refused write emits none.
    QCOMPARE(changes.count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(changes[0][0].toModelIndex(), index);
        QCOMPARE(changes[0][1].toModelIndex(), index);
    }
}

QTEST_MAIN(KQAbstractTableModelTest)
#include "KQAbstractTableModelTest.moc"
