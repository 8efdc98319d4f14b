#pragma once

#include "cert/load_pipeline.h"
#include "cert/pkcs12_import.h"
#include "plugin/task_state.h"

// Hand-over of a task's single result to its viewer on the GUI thread. Results of detached
// tasks and of viewers that are gone are dropped; container bytes riding along are wiped
// whether or not they arrive.
namespace cert {

void postLoadOutcome(const TaskStatePtr& state, LoadOutcome outcome);
void postImportOutcome(const TaskStatePtr& state, ImportResult result);

}  // namespace cert
