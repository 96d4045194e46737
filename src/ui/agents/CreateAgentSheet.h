#pragma once

#include "ui/agents/LibraryCreateSheet.h"

namespace corvane {

class AgentsToolModel;

// Asks for a new agent's name and folder: the user's agents folder or one of the projects'.
class CreateAgentSheet : public LibraryCreateSheet
{
    Q_OBJECT
public:
    CreateAgentSheet(AgentsToolModel *model, QWidget *parent = nullptr);
};

} // namespace corvane
