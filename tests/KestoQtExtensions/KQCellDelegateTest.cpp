/*
 * Checks that KQCellDelegate edits cells of a real QTableView through QLineEdit editors that take
 * their input mask from the column formats it was given. A test builds the delegate and opens the
 * editor on one cell. It then types into it and reads back what reached the table. The cases show
 * that the dots of a mask are dropped when nothing is typed, and that cells with no mask keep
 * their text as it is.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>
#include <KestoQtExtensions/KQCellDelegate.h>
#include <KestoQtExtensions/KQColumnFormat.h>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

using Formats = std::vector<KQColumnFormat>;
Q_DECLARE_METATYPE(Formats)

namespace {

// Four groups of three digits, split by dots.
const std::string addressMask = "000.000.000.000";

// A one-row table of two editable columns, shown in a real view with the delegate installed.
struct EditedTable
{
    // Both cells get text from the arguments, and both columns have editable formats with no mask.
    // The delegate passed in decides the editors. refresh comes before setModel, so the view
    // starts with the loaded row.
    EditedTable(const QString& firstCell, const QString& secondCell, KQCellDelegate* delegate)
    {
        kesto::KRecord record;
        const std::string first = "address", second = "comment";
        const std::string firstText = firstCell.toStdString(),
                          secondText = secondCell.toStdString();
        record.value(&first, &firstText);
        record.value(&second, &secondText);
        table.addRecord(&record);
        Formats formats = {KQColumnFormat(0, "address", "Address", true),
                           KQColumnFormat(1, "comment", "Comment", true)};
        model.addColumnFormats(&formats);
        model.setTableModel(&table);
        model.refresh();
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.show();
    }

    // Reads the cell by column number rather than by key.
    std::string stored(int column)
    {
        kesto::KRecord record;
        table.getRecord(0, &record);
        return record.value(column);
    }

    kesto::KTableModel table;
    KQAbstractTableModel model;
    QTableView view;
};

} // namespace

class KQCellDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void editsThroughMask_data();
    void editsThroughMask();
    void ignoresOtherEditors();
};

void KQCellDelegateTest::editsThroughMask_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<bool>("nullFormats");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedMask");
    QTest::addColumn<QString>("stored");

    const Formats masked = {KQColumnFormat(0, "address", "Address", addressMask, true)};
    // With nothing typed, the dot-only text the mask leaves behind is stored as an empty string.
    QTest::newRow("three dots left blank") << masked << false << 0 << ""
                                           << "" << QString::fromStdString(addressMask) << "";
    // Twelve digits fill the four groups, and the dots of the mask are kept in what is stored.
    QTest::newRow("typed digits") << masked << false << 0 << ""
                                  << "192168001010" << QString::fromStdString(addressMask)
                                  << "192.168.001.010";
    // A mask with no dots stores only what was typed.
    QTest::newRow("mask without dots")
        << Formats{KQColumnFormat(0, "address", "Address", "0000", true)} << false << 0 << ""
        << "12"
        << "0000"
        << "12";
    // Without a mask the editor has no mask, and the cell's "..." is stored as it was.
    QTest::newRow("no mask keeps dots")
        << Formats{KQColumnFormat(0, "address", "Address", true)} << false << 0 << "..."
        << ""
        << ""
        << "...";
    // Column 1 has no format in the delegate's list, so its editor gets no mask.
    QTest::newRow("column beyond the formats") << masked << false << 1 << "..."
                                               << ""
                                               << ""
                                               << "...";
    // A delegate given a null list behaves like one with no formats.
    QTest::newRow("null formats") << Formats{} << true << 0 << "..."
                                  << ""
                                  << ""
                                  << "...";
}

void KQCellDelegateTest::editsThroughMask()
{
    QFETCH(Formats, formats);
    QFETCH(bool, nullFormats);
    QFETCH(int, column);
    QFETCH(QString, cellText);
    QFETCH(QString, typed);
    QFETCH(QString, expectedMask);
    QFETCH(QString, stored);

    // The delegate is made before the fixture and lives past the fixture's view.
    auto delegate = std::make_unique<KQCellDelegate>(nullptr, nullFormats ? nullptr : &formats);
    // The delegate keeps its own copy: later changes to the caller's list do not reach it.
    formats.assign(2, KQColumnFormat(0, "address", "Address", "AAAA", true));
    EditedTable fixture(cellText, cellText, delegate.get());
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.view));

    const QModelIndex index = fixture.model.index(0, column);
    fixture.view.setCurrentIndex(index);
    fixture.view.edit(index);
    // The view's editor for the cell is looked up as a child of its viewport.
    auto* editor = fixture.view.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    // The editor has to cover exactly the cell it edits.
    QCOMPARE(editor->geometry(), fixture.view.visualRect(index));
    // Only the mask before ';' is compared, because inputMask() can add a blank character after
    // it.
    QCOMPARE(editor->inputMask().section(';', 0, 0), expectedMask);

    // Home puts the cursor at the start of the masked text, so the typed characters fill it from
    // the first place.
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits an editor closed with Return through a queued call.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.stored(column), stored.toStdString());
}

// An editor that is not a line edit is neither filled from the cell nor written back to the model.
void KQCellDelegateTest::ignoresOtherEditors()
{
    Formats formats = {KQColumnFormat(0, "address", "Address", addressMask, true)};
    KQCellDelegate delegate(nullptr, &formats);
    QCOMPARE(delegate.parent(), nullptr);
    EditedTable fixture("10", "", &delegate);
    QSpinBox spinBox;
    spinBox.setValue(7);
    const QModelIndex index = fixture.model.index(0, 0);

    delegate.setEditorData(&spinBox, index);
    delegate.setModelData(&spinBox, &fixture.model, index);
    QCOMPARE(spinBox.value(), 7);
    QCOMPARE(fixture.stored(0), std::string("10"));
}

QTEST_MAIN(KQCellDelegateTest)
#include "KQCellDelegateTest.moc"
