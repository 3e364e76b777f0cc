/*
 * Loads a KTableModel from a PostgreSQL server reached through the socket in KESTOQT_PG_SOCKET,
 * then shows it through KQAbstractTableModel. The query returns two rows whose three columns are
 * named out of alphabetical order. After setTableModel() and refresh(), the adapter gives two rows
 * and three columns.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>
#include <QAbstractItemModelTester>
#include <QTest>
#include <kesto/KPsql.h>
#include <string>

// A table loaded from a query knows its columns; without formats the adapter shows them by
// position in the records' sorted key order.
class KQAbstractTableModelLoadedTest : public QObject
{
    Q_OBJECT

private slots:
    void showsLoadedColumnsByPosition();
};

void KQAbstractTableModelLoadedTest::showsLoadedColumnsByPosition()
{
    const QByteArray socket = qgetenv("KESTOQT_PG_SOCKET");
    QVERIFY2(!socket.isEmpty(), "run through ctest");
    kesto::KPsql db;
    QVERIFY(
        db.connect("host='" + socket.toStdString() + "' port=54329 user=kesto dbname=postgres"));
    kesto::KTableModel table;
    table.attachDbms(&db);
    QVERIFY(table.query(std::string("SELECT 'z' || n AS zeta, 'a' || n AS alpha, 'm' || n AS mid "
                                    "FROM generate_series(1, 2) n ORDER BY n")));
    QCOMPARE(table.colCount(), 3);

    KQAbstractTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTableModel(&table);
    model.refresh();

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 3);
    // Row 1 holds n = 2. Sorted by key, the columns are alpha, mid and zeta, giving a2, m2 and z2.
    // Each horizontal header is just the column's position number.
    const QStringList expected = {"a2", "m2", "z2"};
    for (int column = 0; column < 3; ++column) {
        const QModelIndex index = model.index(1, column);
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), QString::number(column));
        QCOMPARE(model.data(index).toString(), expected[column]);
        QCOMPARE(model.data(index, Qt::TextAlignmentRole).toInt(), 132);
        QVERIFY(!(model.flags(index) & Qt::ItemIsEditable));
    }

    // Although flags() does not mark cells editable, setData() in the edit role writes through to
    // the KTableModel. Column 1 is mid in sorted order, so row 0's mid becomes edited.
    QVERIFY(model.setData(model.index(0, 1), QString("edited"), Qt::EditRole));
    kesto::KRecord record;
    QVERIFY(table.getRecord(0, &record));
    const std::string mid = "mid";
    QCOMPARE(record.value(&mid), std::string("edited"));
    db.close();
}

QTEST_MAIN(KQAbstractTableModelLoadedTest)
#include "KQAbstractTableModelLoadedTest.moc"
