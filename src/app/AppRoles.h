#pragma once

class ProcessRoleTable;

// Binds the runners of every role that this build provides into the start-up role table.
void bindBuiltRoles (ProcessRoleTable& table);
