/*
 * Fills a fixed form with the details of one leaf. Each showPreview call overwrites the picture
 * and all the texts, with "-" or an empty pixmap for what is missing, so nothing of the leaf shown
 * before remains.
 */
#include "browser/views/OrvaneBrowserPreviewController.h"

#include <QLocale>

#include "platform/ServerText.h"
#include "services/transformers/BytesSizeTransformer.h"

#include "ui_OrvaneBrowserPreviewController.h"

OrvaneBrowserPreviewController::OrvaneBrowserPreviewController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::OrvaneBrowserPreviewController>())
{
    m_ui->setupUi(this);
    for (QLabel* title :
         {m_ui->sizeTitleLabel, m_ui->modifiedTitleLabel, m_ui->contentTypeTitleLabel}) {
        QPalette palette = title->palette();
        // Labels draw their text in the WindowText role, so the muted colour is copied into it.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::Text));
        title->setPalette(palette);
    }
    QFont nameFont = m_ui->nameLabel->font();
    nameFont.setBold(true);
    m_ui->nameLabel->setFont(nameFont);
}

// Defaulted here, where the Ui class is complete, as unique_ptr needs in order to delete it; the
// header only declares that class.
OrvaneBrowserPreviewController::~OrvaneBrowserPreviewController() = default;

QString OrvaneBrowserPreviewController::sizeText(const std::optional<quint64>& bytes)
{
    // Only an unknown size gives "-"; 0 bytes is a known size and gets formatted.
    if (!bytes) return QStringLiteral("-");
    return BytesSizeTransformer::shortSize(*bytes);
}

QString OrvaneBrowserPreviewController::dateText(const std::optional<QDateTime>& date)
{
    // A date that is present but invalid counts as unknown too.
    if (!date || !date->isValid()) return QStringLiteral("-");
    return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

QString OrvaneBrowserPreviewController::kindText(const std::optional<QString>& contentType)
{
    if (!contentType || contentType->isEmpty()) return QStringLiteral("-");
    return *contentType;
}

void OrvaneBrowserPreviewController::showPreview(const Preview& preview)
{
    m_preview = preview;
    m_ui->iconLabel->setPixmap(preview.icon.isNull() ? QPixmap() : preview.icon.pixmap(64, 64));
    ServerText::setLabelText(*m_ui->nameLabel, preview.name);
    ServerText::setLabelText(*m_ui->sizeLabel, sizeText(preview.bytes));
    ServerText::setLabelText(*m_ui->modifiedLabel, dateText(preview.lastModified));
    ServerText::setLabelText(*m_ui->contentTypeLabel, kindText(preview.contentType));
}
