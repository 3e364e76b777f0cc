#pragma once

// Helpers shared by the settings and main-window tests: a script that answers the modal
// windows the code under test opens, and direct access to settings files through SQLite.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <deque>
#include <functional>
#include <sqlite3.h>

// Answers modal windows in the order they appear. Each window is logged in seen() by its
// title (the settings dialog also with the port it shows) before its step acts on it. A step
// that finds nothing to act on (no such button or field) fails the test with what is missing,
// also noted in its entry, and the window is closed so that the code under test goes on.
class ModalScript
{
public:
    // Acts on the window; returns what it could not find there, empty when it acted.
    using Step = std::function<QString(QWidget*)>;

    ModalScript()
    {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { answerModal(); });
        poll_.start();
    }

    void then(Step step) { steps_.push_back(std::move(step)); }

    void answer(QMessageBox::StandardButton button)
    {
        then([button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            return clicked(box != nullptr ? box->button(button) : nullptr,
                           QMetaEnum::fromType<QMessageBox::StandardButtons>().valueToKey(button));
        });
    }

    // Keeps a message box's text in *text and closes the box.
    void messageBox(QString* text)
    {
        then([text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr)
                return QString("no message box");
            *text = box->text();
            box->accept();
            return QString();
        });
    }

    // Sets the dialog's port (unless port is 0) and leaves it with OK or Cancel.
    void settingsDialog(int port, bool accept, std::function<void()> whileOpen = {})
    {
        then([=](QWidget* modal) {
            if (whileOpen)
                whileOpen();
            auto* portField = modal->findChild<QSpinBox*>("editComPort");
            if (portField == nullptr)
                return QString("no port field");
            if (port != 0)
                portField->setValue(port);
            return clicked(modal->findChild<QPushButton*>(accept ? "okButton" : "cancelButton"),
                           accept ? "okButton" : "cancelButton");
        });
    }

    const QStringList& seen() const { return seen_; }
    bool finished() const { return steps_.empty(); }

private:
    void answerModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        QString entry = modal->windowTitle();
        if (auto* port = modal->findChild<QSpinBox*>("editComPort"))
            entry += " " + port->text();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            entry += box->parentWidget() != nullptr ? " (child)" : "";
        if (steps_.empty()) {
            seen_ << "unexpected " + entry;
            dismiss(modal);
            return;
        }
        seen_ << entry;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        const QString missing = step(modal);
        if (!missing.isEmpty()) {
            seen_.last() += " [" + missing + "]";
            dismiss(modal);
            QFAIL(qPrintable(seen_.last()));
        }
    }

    static QString clicked(QAbstractButton* button, const char* name)
    {
        if (button == nullptr)
            return QString("no button ") + name;
        button->click();
        return QString();
    }

    static void dismiss(QWidget* modal)
    {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    QTimer poll_;
    std::deque<Step> steps_;
    QStringList seen_;
};

struct SettingsRow
{
    QString parameter;
    QString value;
    QString stamp;
};

// Runs fixed SQL on a database file, creating it; false on any error.
inline bool runSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The rows of the basics table, in insertion order; empty when the file cannot be read.
inline QList<SettingsRow> readSettingsRows(const QString& path)
{
    QList<SettingsRow> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT parameter, value, stamp FROM basics ORDER BY rowid", -1,
                           &statement, nullptr) == SQLITE_OK) {
        auto text = [statement](int column) {
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
        };
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.append({text(0), text(1), text(2)});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A settings file as the program writes it, holding the given port number.
inline bool writeSettingsFile(const QString& path, int port)
{
    const QString sql = QString("CREATE TABLE basics (parameter INTEGER, stamp DATE, value TEXT);"
                                "INSERT INTO basics (parameter, value) VALUES ('comPort', '%1');")
                            .arg(port);
    return runSql(path, sql.toUtf8().constData());
}
