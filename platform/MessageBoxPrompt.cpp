/*
 * Shows modal message boxes and reports the answer as an index into the caller's button titles.
 * Both calls block in exec() until the box closes, and both set their texts through one helper
 * that forces plain text.
 */
#include "platform/MessageBoxPrompt.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Texts come from the service and from file names; none of it may be read as markup.
void setPlainTexts(QMessageBox& box, const QString& title, const QString& informativeText)
{
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(informativeText);
    // The box's text format is set for the main text; the informative label is a child widget that
    // exists only once its text is set, hence this order.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

} // namespace

void MessageBoxPrompt::showAlert(const QString& title, const QString& informativeText)
{
    QMessageBox box;
    setPlainTexts(box, title, informativeText);
    box.setIcon(QMessageBox::Warning);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

int MessageBoxPrompt::askQuestion(const QString& title, const QString& informativeText,
                                  const QStringList& buttonTitles)
{
    QMessageBox box;
    setPlainTexts(box, title, informativeText);
    box.setIcon(QMessageBox::Question);
    // At least one button is needed, as front() and back() are used below.
    const QStringList titles =
        buttonTitles.isEmpty() ? QStringList{QStringLiteral("OK")} : buttonTitles;
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < titles.size(); ++i)
        buttons.push_back(
            box.addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    // Matched by pointer, since the box may arrange buttons by role: with three titles, clicking
    // the second returns 1.
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        if (box.clickedButton() == buttons[i]) return i;
    }
    return static_cast<int>(buttons.size()) - 1;
}
