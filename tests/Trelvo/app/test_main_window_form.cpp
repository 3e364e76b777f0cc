// The main window's form, walked widget by widget against its table, on a bare main window
// (the form's own values) and on the program's window class (the same tree), plus the
// function-key rules, the stretch of the configuration column and the icon bundle.
#include "Trelvo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QSizePolicy>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <map>
#include <memory>
#include <vector>

namespace {

using Properties = std::vector<std::pair<QByteArray, QVariant>>;

// One object of the form: where it sits and what the form sets on it. "on X" names the
// widget that carries a layout; otherwise placedIn is the holding layout and position the
// item's index in it.
struct FormRow
{
    // Object name looked up with findChild across the whole window, so it must be unique in the
    // tree.
    const char* name;
    // Compared with the meta-object's class name, so a subclass of the expected type fails the
    // row.
    const char* type;
    // Either "on <widget>" for a layout installed on that widget, or the name of the layout whose
    // item this object is.
    const char* placedIn;
    // Index into the holding layout's items, spacers included; -1 and not read for "on" rows.
    int position;
    // Name and value pairs as the table writes them; the names "font.pointSize" and "cursor" are
    // read by formValue, and "icon" and "sizePolicy" are compared by checkProperty's own rules.
    Properties properties;
};

// Joins property lists so a row can combine helpers, e.g. button() + iconButton(); the left list
// is taken by value and extended, and duplicate names are kept and each is checked.
Properties operator+(Properties left, const Properties& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The tooltip is added only when given, so a frame built without one makes no claim about its
// tooltip.
Properties panelFrame(const char* toolTip = nullptr)
{
    Properties properties{{"frameShape", int(QFrame::StyledPanel)},
                          {"frameShadow", int(QFrame::Raised)}};
    if (toolTip != nullptr)
        properties.emplace_back("toolTip", QString(toolTip));
    return properties;
}

Properties line()
{
    return {{"frameShape", int(QFrame::HLine)}, {"frameShadow", int(QFrame::Sunken)}};
}

// Shared by the four configuration sliders: range 1 to 255, a tick every 10 below the groove.
Properties slider()
{
    return {{"minimum", 1},
            {"maximum", 255},
            {"orientation", int(Qt::Horizontal)},
            {"invertedAppearance", false},
            {"invertedControls", false},
            {"tickPosition", int(QSlider::TicksBelow)},
            {"tickInterval", 10}};
}

// The spin boxes beside the sliders only display: read-only, no step buttons, range 0 to 9999.
Properties spinBox()
{
    return {{"alignment", int(Qt::AlignRight | Qt::AlignVCenter)},
            {"readOnly", true},
            {"buttonSymbols", int(QAbstractSpinBox::NoButtons)},
            {"minimum", 0},
            {"maximum", 9999}};
}

// The cursor is compared as a shape number and only matches when it was set on the widget itself
// (see formValue).
Properties button(const char* text, const char* toolTip)
{
    return {{"text", QString(text)},
            {"toolTip", QString(toolTip)},
            {"cursor", int(Qt::PointingHandCursor)}};
}

// The icon is a resource path that checkProperty renders and compares by pixels; the shortcut is
// parsed from key text such as "F5".
Properties iconButton(const char* icon, const char* shortcut)
{
    return {{"icon", QString(icon)},
            {"iconSize", QSize(32, 32)},
            {"shortcut", QKeySequence(QString(shortcut))}};
}

Properties title(const char* text)
{
    return {{"title", QString(text)}};
}

Properties text(const char* value)
{
    return {{"text", QString(value)}};
}

// The expected tree in creation order: among children of one parent, each row's widget must come
// after the previous row's, and each holding layout's rows plus spacerRows must account for all
// its items. Built once, on the first call.
const std::vector<FormRow>& formRows()
{
    static const std::vector<FormRow> rows{
        {"verticalLayout_7", "QVBoxLayout", "on centralWidget", -1, {}},
        {"groupMessageCenter", "QGroupBox", "verticalLayout_7", 0, title("Message Center")},
        {"horizontalLayout_12", "QHBoxLayout", "on groupMessageCenter", -1, {}},
        {"lblMessage", "QLabel", "horizontalLayout_12", 0,
         text("Starting up...") + Properties{{"font.pointSize", 14}, {"wordWrap", true}}},
        {"horizontalLayout_11", "QHBoxLayout", "verticalLayout_7", 1, {}},
        {"groupConfigure", "QGroupBox", "horizontalLayout_11", 0, title("Configuration")},
        {"verticalLayout_5", "QVBoxLayout", "on groupConfigure", -1, {}},
        {"frame", "QFrame", "verticalLayout_5", 0,
         panelFrame("Increasing the inertia increases the receiver's resistance minor events. A "
                    "setting of 3 is almost always correct.")},
        {"verticalLayout", "QVBoxLayout", "on frame", -1, {}},
        {"horizontalLayout_2", "QHBoxLayout", "verticalLayout", 0, {}},
        {"label", "QLabel", "horizontalLayout_2", 0, text("Inertia")},
        {"horizontalLayout", "QHBoxLayout", "verticalLayout", 1, {}},
        {"sliderInertia", "QSlider", "horizontalLayout", 0, slider()},
        {"editInertia", "QSpinBox", "horizontalLayout", 1, spinBox()},
        {"line", "QFrame", "verticalLayout", 2, line()},
        {"frame_2", "QFrame", "verticalLayout_5", 1,
         panelFrame("The threshold adjusts the trigger setpoint. The higher the setting, the more "
                    "intense an event must be to cause a pulse.")},
        {"verticalLayout_2", "QVBoxLayout", "on frame_2", -1, {}},
        {"horizontalLayout_3", "QHBoxLayout", "verticalLayout_2", 0, {}},
        {"label_2", "QLabel", "horizontalLayout_3", 0, text("Threshold")},
        {"horizontalLayout_4", "QHBoxLayout", "verticalLayout_2", 1, {}},
        {"sliderThreshold", "QSlider", "horizontalLayout_4", 0, slider()},
        {"editThreshold", "QSpinBox", "horizontalLayout_4", 1, spinBox()},
        {"line_2", "QFrame", "verticalLayout_2", 2, line()},
        {"frame_5", "QFrame", "verticalLayout_5", 2, panelFrame()},
        {"horizontalLayout_13", "QHBoxLayout", "on frame_5", -1, {}},
        {"pbSensitivityNear", "QPushButton", "horizontalLayout_13", 0,
         button("Default Sensitivity Near",
                "Set Inertia and Threshold settings to their defaults for close distances.")},
        {"pbSensitivityStandard", "QPushButton", "horizontalLayout_13", 1,
         button("Default Sensitivity Standard",
                "Set Inertia and Threshold settings to their defaults for typical distances.")},
        {"pbSensitivityFar", "QPushButton", "horizontalLayout_13", 2,
         button("Default Sensitivity Far",
                "Set Inertia and Threshold settings to their defaults for extreme distances.")},
        {"frame_3", "QFrame", "verticalLayout_5", 3,
         panelFrame("The length of time, in microseconds, a pulse is generated by the receiver "
                    "when it is triggered.")},
        {"verticalLayout_3", "QVBoxLayout", "on frame_3", -1, {}},
        {"horizontalLayout_5", "QHBoxLayout", "verticalLayout_3", 0, {}},
        {"label_3", "QLabel", "horizontalLayout_5", 0, text("Pulse Length (microseconds)")},
        {"horizontalLayout_6", "QHBoxLayout", "verticalLayout_3", 1, {}},
        {"sliderPulseLength", "QSlider", "horizontalLayout_6", 0, slider()},
        {"editPulseLength", "QSpinBox", "horizontalLayout_6", 1, spinBox()},
        {"line_3", "QFrame", "verticalLayout_3", 2, line()},
        {"frame_4", "QFrame", "verticalLayout_5", 4,
         panelFrame("The length of time, in microseconds, a receiver will ignore all events after "
                    "being triggered.")},
        {"verticalLayout_4", "QVBoxLayout", "on frame_4", -1, {}},
        {"horizontalLayout_7", "QHBoxLayout", "verticalLayout_4", 0, {}},
        {"label_4", "QLabel", "horizontalLayout_7", 0, text("Dead Time (microseconds)")},
        {"horizontalLayout_8", "QHBoxLayout", "verticalLayout_4", 1, {}},
        {"sliderDeadTime", "QSlider", "horizontalLayout_8", 0, slider()},
        {"editDeadTime", "QSpinBox", "horizontalLayout_8", 1, spinBox()},
        {"line_4", "QFrame", "verticalLayout_4", 2, line()},
        {"frame_6", "QFrame", "verticalLayout_5", 5, panelFrame()},
        {"horizontalLayout_14", "QHBoxLayout", "on frame_6", -1, {}},
        {"pbDefaultTime", "QPushButton", "horizontalLayout_14", 0,
         button("Default Time Settings",
                "Reset the Pulse Length and Dead time settings to their defaults.")},
        {"line_5", "QFrame", "verticalLayout_5", 6, line()},
        {"label_5", "QLabel", "verticalLayout_5", 7,
         text("Configuration settings are not stored to the Ovix Receiver until the Send "
              "Configuration button is clicked and download completes successfully.") +
             Properties{{"font.pointSize", 10},
                        {"styleSheet", QString("color: rgb(0, 0, 255);")},
                        {"alignment", int(Qt::AlignCenter)},
                        {"wordWrap", true}}},
        {"line_6", "QFrame", "verticalLayout_5", 8,
         line() + Properties{{"sizePolicy", QVariant::fromValue(QSizePolicy(QSizePolicy::Minimum,
                                                                            QSizePolicy::Fixed))}}},
        {"horizontalLayout_9", "QHBoxLayout", "verticalLayout_5", 10, {}},
        {"pbSettings", "QPushButton", "horizontalLayout_9", 0,
         text("Configure Settings...") + Properties{{"icon", QString(":/Resources/Settings.ico")},
                                                    {"iconSize", QSize(32, 32)},
                                                    {"cursor", int(Qt::ArrowCursor)},
                                                    {"toolTip", QString()}}},
        {"pbSend", "QPushButton", "horizontalLayout_9", 2,
         button("Send Configuration",
                "[F11] Download the current configuration to all receiver units on the network.") +
             iconButton(":/Resources/Upload.ico", "F11")},
        {"groupReceivers", "QGroupBox", "horizontalLayout_11", 1, title("Receiver Units")},
        {"verticalLayout_6", "QVBoxLayout", "on groupReceivers", -1, {}},
        {"tableView", "QTableView", "verticalLayout_6", 0, {}},
        {"horizontalLayout_10", "QHBoxLayout", "verticalLayout_6", 1, {}},
        {"pbScan", "QPushButton", "horizontalLayout_10", 0,
         button("Scan Receiver Units",
                "[F5] Find all receiver units on the network and continuously scan.") +
             iconButton(":/Resources/Network.ico", "F5")},
        {"pbStopScan", "QPushButton", "horizontalLayout_10", 2,
         button("Stop Scanning Receivers", "[F6] Stop all scanning of the receiver network.") +
             iconButton(":/Resources/Network-Offline.ico", "F6") + Properties{{"enabled", false}}},
    };
    return rows;
}

// Spacers: the holding layout, the item's index, and whether it is the vertical one.
struct SpacerRow
{
    const char* layout;
    int position;
    // Vertical spacers must hint 20 x 40 and expand vertically, horizontal ones 40 x 20 and expand
    // horizontally.
    bool vertical;
};

// The positions fill the gaps the form rows leave, e.g. verticalLayout_5 has rows at 0 to 8 and 10
// with the vertical spacer at 9, and horizontalLayout_9 has pbSettings at 0, the spacer at 1 and
// pbSend at 2.
const std::vector<SpacerRow> spacerRows{
    {"horizontalLayout_2", 1, false},  {"horizontalLayout_3", 1, false},
    {"horizontalLayout_5", 1, false},  {"horizontalLayout_7", 1, false},
    {"verticalLayout_5", 9, true},     {"horizontalLayout_9", 1, false},
    {"horizontalLayout_10", 1, false},
};

QImage iconImage(const QIcon& icon, int size)
{
    // Converting to one pixel format means two renderings compare by pixels rather than differing
    // by format.
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The value of a property as the form table writes it: enums and flags as numbers, the
// few values that are not plain properties by their own rule.
QVariant formValue(const QObject* object, const QByteArray& name)
{
    // Only widgets carry the two pseudo-names; the first two branches read through this pointer.
    const auto* widget = qobject_cast<const QWidget*>(object);
    // Not a Qt property name: it reads the point size of the widget's font.
    if (name == "font.pointSize")
        return widget->font().pointSize();
    // -1 when the cursor was never set on the widget itself (WA_SetCursor clear), so an inherited
    // cursor does not match a row asking for a shape.
    if (name == "cursor")
        return widget->testAttribute(Qt::WA_SetCursor) ? int(widget->cursor().shape()) : -1;
    const QMetaObject* meta = object->metaObject();
    // An unknown name gives index -1 and an invalid property whose read returns an invalid
    // QVariant, which checkProperty reports as "is not a property".
    const QMetaProperty property = meta->property(meta->indexOfProperty(name));
    const QVariant value = property.read(object);
    // Enum and flag properties come back in their own variant type; reading the stored int lets
    // them equal the int(...) values in the table, e.g. int(QFrame::StyledPanel).
    if (property.isEnumType())
        return *static_cast<const int*>(value.constData());
    return value;
}

// QVERIFY2 failures return only from this helper; checkFormTree looks at QTest::currentTestFailed
// to stop.
void checkProperty(const QObject* object, const QByteArray& name, const QVariant& expected)
{
    // Failure label such as "frame.toolTip".
    const QByteArray where = object->objectName().toUtf8() + "." + name;
    // Icons are compared by their 32 px renderings against the icon loaded from the expected
    // resource path; a null icon on the widget fails outright.
    if (name == "icon") {
        const QIcon icon = qobject_cast<const QAbstractButton*>(object)->icon();
        const QIcon file(expected.toString());
        QVERIFY2(!icon.isNull() && iconImage(icon, 32) == iconImage(file, 32), where);
        return;
    }
    // Only the two policies are compared; stretch factors and other size policy settings are not
    // checked.
    if (name == "sizePolicy") {
        const auto actual = qobject_cast<const QWidget*>(object)->sizePolicy();
        const auto wanted = expected.value<QSizePolicy>();
        QVERIFY2(actual.horizontalPolicy() == wanted.horizontalPolicy() &&
                     actual.verticalPolicy() == wanted.verticalPolicy(),
                 where);
        return;
    }
    const QVariant actual = formValue(object, name);
    QVERIFY2(actual.isValid(), where + " is not a property");
    QVERIFY2(actual == expected, where + ": " + actual.toString().toUtf8() + " instead of " +
                                     expected.toString().toUtf8());
}

// Walks the window against the table: type, place and nesting, parents, creation order,
// spacing and margins, and with formValues also every property the form sets.
void checkFormTree(QMainWindow& window, bool formValues)
{
    // Guards the table itself: a row added or removed without changing this count fails here
    // first.
    QCOMPARE(int(formRows().size()), 59);
    // Holds, per parent, the child index of the last table widget seen; a widget whose index is
    // not larger fails, so the table order must be the order setupUi created the widgets in.
    QMap<QObject*, int> lastChildIndex; // creation order among the children of one parent
    // Counts rows and spacers per holding layout; layouts installed "on" a widget are not counted.
    QMap<QString, int> itemsPerLayout;
    for (const FormRow& row : formRows()) {
        QObject* object = window.findChild<QObject*>(row.name);
        QVERIFY2(object != nullptr, row.name);
        QCOMPARE(object->metaObject()->className(), row.type);
        // Every layout in the table, nested or installed on a widget, must use spacing 6.
        if (auto* layout = qobject_cast<QLayout*>(object))
            QVERIFY2(layout->spacing() == 6, row.name);

        const QString placedIn = row.placedIn;
        if (placedIn.startsWith("on ")) {
            // mid(3) strips "on ", e.g. "on frame" gives "frame"; that widget's layout must be
            // this object, with margins of 11 on every side.
            auto* carrier = window.findChild<QWidget*>(placedIn.mid(3));
            QVERIFY2(carrier != nullptr && carrier->layout() == object, row.name);
            QVERIFY2(carrier->layout()->contentsMargins() == QMargins(11, 11, 11, 11), row.name);
        } else {
            auto* holder = window.findChild<QLayout*>(placedIn);
            QVERIFY2(holder != nullptr, row.placedIn);
            // itemAt gives null past the end, which the next check turns into a failure; the item
            // holds either the widget or the nested layout.
            QLayoutItem* item = holder->itemAt(row.position);
            QVERIFY2(item != nullptr && (item->widget() == object || item->layout() == object),
                     row.name);
            // An empty alignment means the item takes the whole cell the layout gives it.
            QVERIFY2(item->alignment() == Qt::Alignment(), row.name);
            ++itemsPerLayout[placedIn];
            // A widget in a layout must be a child of the widget carrying that layout, e.g.
            // label's parent is frame because verticalLayout sits on frame.
            if (auto* widget = qobject_cast<QWidget*>(object))
                QVERIFY2(widget->parentWidget() == holder->parentWidget(), row.name);
        }

        // Layouts are skipped: only widgets are put in order.
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            // indexOf runs over all children, layouts and other objects included, so only the
            // relative order among table widgets counts.
            const int index = int(widget->parent()->children().indexOf(widget));
            QVERIFY2(index > lastChildIndex.value(widget->parent(), -1), row.name);
            lastChildIndex[widget->parent()] = index;
        }
        if (formValues) {
            for (const auto& [name, expected] : row.properties) {
                checkProperty(object, name, expected);
                // A failed check only leaves checkProperty; stopping here keeps later properties
                // from piling failures on top of the first.
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    for (const SpacerRow& row : spacerRows) {
        auto* holder = window.findChild<QLayout*>(row.layout);
        // spacerItem() is null when the item at that index is a widget or layout, which the next
        // check reports.
        QSpacerItem* spacer = holder->itemAt(row.position)->spacerItem();
        QVERIFY2(spacer != nullptr, row.layout);
        const QSizePolicy policy = spacer->sizePolicy();
        const QSize hint = row.vertical ? QSize(20, 40) : QSize(40, 20);
        const auto stretching = QSizePolicy::Expanding;
        QCOMPARE(spacer->sizeHint(), hint);
        QCOMPARE(policy.horizontalPolicy(), row.vertical ? QSizePolicy::Minimum : stretching);
        QCOMPARE(policy.verticalPolicy(), row.vertical ? stretching : QSizePolicy::Minimum);
        ++itemsPerLayout[row.layout];
    }
    // Nothing beyond the table: every layout holds exactly its rows and spacers.
    for (auto it = itemsPerLayout.cbegin(); it != itemsPerLayout.cend(); ++it)
        QCOMPARE(window.findChild<QLayout*>(it.key())->count(), it.value());
}

// Answers the window's own questions while it is built (the settings question: No), so the
// program's window class can be constructed in a test.
class QuestionAnswerer
{
public:
    // Must exist before the window is built: the modal box runs its own event loop, in which this
    // timer still fires every 10 ms, finds the box as the active modal widget and closes it with
    // No; other modal widgets are left alone.
    QuestionAnswerer()
    {
        QObject::connect(&poll_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(QMessageBox::No);
        });
        poll_.start(10);
    }

private:
    // Held by value, so polling ends when the answerer goes out of scope.
    QTimer poll_;
};

// Prefixes every text of the context TrelvoClass and turns the key text "F5" into "F7".
class ContextMarker : public QTranslator
{
public:
    // Only the form's context is changed; an empty result lets Qt fall back to the source text.
    // "F5" becomes "F7" so the shortcut, also taken through translation, shows the change, and
    // every other text gains a leading "<".
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) != "TrelvoClass")
            return {};
        return QByteArray(source) == "F5" ? QString("F7") : QString("<") + source;
    }
    // A QTranslator with nothing loaded reports itself empty; answering false lets it count as one
    // holding translations.
    bool isEmpty() const override { return false; }
};

} // namespace

class MainWindowFormTest : public QObject
{
    Q_OBJECT

private slots:
    // setupUi on a plain QMainWindow shows what the form alone creates, so every property value is
    // checked.
    void formBuildsTheTableTree()
    {
        QMainWindow window;
        Ui::TrelvoClass form;
        form.setupUi(&window);
        checkFormTree(window, true);
    }

    void windowProperties()
    {
        QMainWindow window;
        Ui::TrelvoClass form;
        form.setupUi(&window);
        // setupUi gives the window the form's object name because this window had none; compare
        // ownNameKeptTextsTranslatedInFormContext.
        QCOMPARE(window.objectName(), QString("TrelvoClass"));
        QCOMPARE(window.windowTitle(), QString("Trelvo Lite"));
        QCOMPARE(window.size(), QSize(1034, 707));
        QCOMPARE(window.baseSize(), QSize(1034, 707));
        QCOMPARE(window.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(window.iconSize(), QSize(24, 24));
        QCOMPARE(iconImage(window.windowIcon(), 32),
                 iconImage(QIcon(":/Resources/Settings.ico"), 32));
        QCOMPARE(window.centralWidget(), form.centralWidget);
        QCOMPARE(form.centralWidget->objectName(), QString("centralWidget"));
        QVERIFY(window.menuWidget() == nullptr);
        QVERIFY(window.findChildren<QStatusBar*>().isEmpty());
        QVERIFY(window.findChildren<QToolBar*>().isEmpty());

        QStringList disabled;
        // isEnabledTo follows each widget's chain up to the window, so the hidden window's own
        // state does not count; only pbStopScan starts disabled.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isEnabledTo(&window))
                disabled << widget->objectName();
        }
        QCOMPARE(disabled, QStringList{"pbStopScan"});
    }

    // The program's window may change values after setupUi, so only the tree is compared
    // (formValues false). The data directory is an empty temporary one, and the answerer must be
    // in place before construction.
    void programWindowBuildsTheForm()
    {
        QTemporaryDir dataDir;
        QVERIFY(dataDir.isValid());
        // The variable stays set for the rest of the process.
        qputenv("TRELVO_DATA_DIR", dataDir.path().toUtf8());
        QuestionAnswerer answerer;
        Trelvo window;
        QCOMPARE(window.metaObject()->className(), "Trelvo");
        QCOMPARE(window.objectName(), QString("TrelvoClass"));
        QCOMPARE(window.windowTitle(), QString("Trelvo Lite"));
        checkFormTree(window, false);
    }

    // The translator is installed only while setupUi runs, so every changed text comes from
    // setupUi's own pass.
    void ownNameKeptTextsTranslatedInFormContext()
    {
        ContextMarker marker;
        QVERIFY(QCoreApplication::installTranslator(&marker));
        QMainWindow window;
        // A name set before setupUi is kept, while texts are still looked up in the form's context
        // TrelvoClass.
        window.setObjectName("OwnName");
        Ui::TrelvoClass form;
        form.setupUi(&window);
        QCoreApplication::removeTranslator(&marker);

        QCOMPARE(window.objectName(), QString("OwnName"));
        QCOMPARE(window.windowTitle(), QString("<Trelvo Lite"));
        QCOMPARE(form.groupMessageCenter->title(), QString("<Message Center"));
        QCOMPARE(form.lblMessage->text(), QString("<Starting up..."));
        // Only the start of the long tooltip is compared.
        QCOMPARE(form.frame->toolTip().left(12), QString("<Increasing "));
        QCOMPARE(form.pbSend->text(), QString("<Send Configuration"));
        // The shortcut also goes through translation: "F5" became "F7".
        QCOMPARE(form.pbScan->shortcut(), QKeySequence(Qt::Key_F7));
    }

    // Each key is tried with its button enabled and with it disabled; the other two buttons stay
    // enabled.
    void functionKeysActOnlyThroughEnabledButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("F5 scans") << int(Qt::Key_F5) << "pbScan" << true;
        QTest::newRow("F5 with Scan disabled") << int(Qt::Key_F5) << "pbScan" << false;
        QTest::newRow("F6 stops") << int(Qt::Key_F6) << "pbStopScan" << true;
        QTest::newRow("F6 with Stop disabled") << int(Qt::Key_F6) << "pbStopScan" << false;
        QTest::newRow("F11 sends") << int(Qt::Key_F11) << "pbSend" << true;
        QTest::newRow("F11 with Send disabled") << int(Qt::Key_F11) << "pbSend" << false;
    }

    void functionKeysActOnlyThroughEnabledButtons()
    {
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        QMainWindow window;
        Ui::TrelvoClass form;
        form.setupUi(&window);
        // Shortcuts act only in the active window, so the test waits for activation.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // One spy on clicked per button; keyed by pointer, so the loops below visit the buttons in
        // pointer order, which the checks do not depend on.
        std::map<QPushButton*, std::unique_ptr<QSignalSpy>> clicks;
        for (QPushButton* each : {form.pbScan, form.pbStopScan, form.pbSend}) {
            // Only the named button takes the row's state, e.g. "F6 with Stop disabled" disables
            // pbStopScan and enables pbScan and pbSend.
            each->setEnabled(each->objectName() == button ? enabled : true);
            clicks[each] = std::make_unique<QSignalSpy>(each, &QAbstractButton::clicked);
        }
        auto* target = window.findChild<QPushButton*>(button);
        // keyClick sends press and release to the window; the shortcut routes the key to the
        // button holding it.
        QTest::keyClick(&window, Qt::Key(key));
        // A shortcut presses its button at once and releases it, clicking, a moment later.
        for (const auto& [each, spy] : clicks)
            QCOMPARE(each->isDown(), each == target && enabled);
        // Waits for the delayed click; with a disabled button the expected count is 0.
        QTRY_COMPARE(clicks[target]->count(), enabled ? 1 : 0);
        for (const auto& [each, spy] : clicks)
            QCOMPARE(spy->count(), each == target && enabled ? 1 : 0);
    }

    void configurationColumnStretchesOnlyAtTheSpacer()
    {
        QMainWindow window;
        Ui::TrelvoClass form;
        form.setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // pbSend's geometry is in groupConfigure's coordinates, its parent, so this is the space
        // below the button inside the group box.
        const auto bottomGap = [&] {
            return form.groupConfigure->height() - form.pbSend->geometry().bottom();
        };
        const int lineHeight = form.line_6->height();
        const int gap = bottomGap();
        // Item 9 of verticalLayout_5 is the vertical spacer (see spacerRows).
        const int spacerHeight = form.verticalLayout_5->itemAt(9)->geometry().height();

        // 300 px taller than the form's 1034 x 707.
        window.resize(1034, 1007);
        // With no menu, status or tool bar (see windowProperties) the central widget takes the
        // window's whole height once the resize is handled.
        QTRY_COMPARE(form.centralWidget->height(), window.height());
        // Lays out now rather than on the posted request, so the geometries read below belong to
        // the new size.
        form.centralWidget->layout()->activate();
        QCOMPARE(form.line_6->height(), lineHeight);
        QCOMPARE(bottomGap(), gap);
        // Of the 300 extra pixels at least 250 go to the spacer, while the separator keeps its
        // fixed height and pbSend keeps its distance from the bottom.
        QVERIFY(form.verticalLayout_5->itemAt(9)->geometry().height() >= spacerHeight + 250);
    }

    void iconBundleHoldsTheTenIcons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Download", "Edit", "Information", "Network-Offline", "Help",
                                 "Check", "Cancel", "Settings", "Network", "Upload"})
            QTest::newRow(name) << QString(":/Resources/%1.ico").arg(name);
    }

    void iconBundleHoldsTheTenIcons()
    {
        QFETCH(QString, name);
        const QIcon icon(name);
        const QList<QSize> sizes{QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
        // The sizes must match exactly and in this order.
        QCOMPARE(icon.availableSizes(), sizes);
        // Drawn, with a transparent surround, and unlike every other icon of the bundle.
        for (const QSize& size : sizes) {
            const QImage image = iconImage(icon, size.width());
            QCOMPARE(image.size(), size);
            // The top-left pixel must be fully transparent.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            int opaque = 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
            }
            // More than an eighth fully opaque, e.g. over 32 of 256 pixels at 16 x 16 and over 288
            // of 2304 at 48 x 48.
            QVERIFY(opaque > size.width() * size.height() / 8);
        }
        // Compares the 32 px rendering with every entry of the resource folder, skipping the
        // icon's own path.
        for (const QString& other : QDir(":/Resources").entryList()) {
            if (":/Resources/" + other != name)
                QVERIFY(iconImage(icon, 32) != iconImage(QIcon(":/Resources/" + other), 32));
        }
    }
};

// Builds the application object and runs each private slot as a test, a _data slot feeding rows to
// the slot of the same name.
QTEST_MAIN(MainWindowFormTest)
#include "test_main_window_form.moc"
