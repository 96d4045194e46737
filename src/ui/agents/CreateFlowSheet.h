#pragma once

#include "ui/agents/LibraryCreateSheet.h"

namespace corvane {

class FlowsToolModel;

// Asks for a new flow's name and folder: the user's flows folder or one of the projects'.
class CreateFlowSheet : public LibraryCreateSheet
{
    Q_OBJECT
public:
    CreateFlowSheet(FlowsToolModel *model, QWidget *parent = nullptr);
};

} // namespace corvane
