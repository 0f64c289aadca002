/*
 * Keeps a copy of the window context and gives the controller the object name PrintController.
 */
#include "output/PrintController.h"

namespace output {

PrintController::PrintController(const gui::WindowContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    setObjectName(QStringLiteral("PrintController"));
}

void PrintController::acPrintExecute() {}

} // namespace output
