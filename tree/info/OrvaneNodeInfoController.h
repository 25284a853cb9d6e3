#pragma once

#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialog>

class OrvaneNode;

// The base of the information windows: a non-modal dialog owned by its node, which it refers
// to weakly. Closing the window tells the node, which lets go of the controller.
class OrvaneNodeInfoController : public QDialog
{
    Q_OBJECT

public:
    explicit OrvaneNodeInfoController(QWidget* parent = nullptr);
    ~OrvaneNodeInfoController() override;

    std::shared_ptr<OrvaneNode> node() const { return m_node.lock(); }
    void setNode(const std::weak_ptr<OrvaneNode>& node) { m_node = node; }

    // Commits the field or cell editor that is open in the window, so that a record replaced
    // next never loses what the user typed.
    void endEditing();
    // Shows the window, raises it and makes it the active window.
    void showAndActivate();
    // The node changed what the window shows: refill the controls from it.
    virtual void reloadFromNode() {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

    // The add and remove buttons of a table of rows: add appends a row through the model's
    // addRow() and, when one was added, opens its editor at editColumn; remove drops the
    // view's current row.
    template <typename RowsModel>
    void connectRowButtons(QAbstractButton* add, QAbstractButton* remove, QAbstractItemView* view,
                           RowsModel* model, int editColumn = 0)
    {
        connect(add, &QAbstractButton::clicked, this, [view, model, editColumn] {
            const int row = model->addRow();
            if (row >= 0) view->edit(model->index(row, editColumn));
        });
        connect(remove, &QAbstractButton::clicked, this, [view, model] {
            const QModelIndex current = view->currentIndex();
            if (current.isValid()) model->removeRow(current.row());
        });
    }

private:
    void tellNodeWillClose();

    std::weak_ptr<OrvaneNode> m_node; // GUI thread
};
