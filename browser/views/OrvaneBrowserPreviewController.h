#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QIcon>
#include <QWidget>

namespace Ui {
class OrvaneBrowserPreviewController;
}

// The browser's preview column: what the selected leaf is. One widget serves every leaf;
// the controller hands it the leaf to show.
class OrvaneBrowserPreviewController : public QWidget
{
    Q_OBJECT

public:
    // What is shown of a leaf, read from its node on the GUI thread.
    struct Preview
    {
        QString name;
        QIcon icon;
        std::optional<quint64> bytes;
        std::optional<QDateTime> lastModified;
        std::optional<QString> contentType;
    };

    explicit OrvaneBrowserPreviewController(QWidget* parent = nullptr);
    ~OrvaneBrowserPreviewController() override;

    void showPreview(const Preview& preview);
    const Preview& preview() const { return m_preview; }

    // The texts of the size, date and kind rows ("-" for what is unknown).
    static QString sizeText(const std::optional<quint64>& bytes);
    static QString dateText(const std::optional<QDateTime>& date);
    static QString kindText(const std::optional<QString>& contentType);

private:
    std::unique_ptr<Ui::OrvaneBrowserPreviewController> m_ui;
    Preview m_preview; // GUI thread
};
