// Module CodeProcesses: the per-pass logic of the table's logic elements. Most of a table's rules
// are built from these cells on the grid (and-gates, copiers, sensors, delayed actions, rules, key
// switches, gates, remote triggers, the ball hold and the score multiplier) rather than coded.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// Yields. One pass of all element logic, in this order: and-gates, copiers, sensors, pending
// actions, rules and the straight-shot check, key switches, gates, remote triggers, the ball-hold
// release, the multiplier's end. Called once per game loop pass and while the flipper routines
// wait.
void RunElementLogic(Program& p);

// The steps of RunElementLogic, one procedure each (RunElementLogic calls them in this order).
void RunAndGates(Program& p);        // sets or clears a flag when every used input holds
void RunCopiers(Program& p);         // copies (or clears) up to six flags from a source flag
void RunSensors(Program& p);         // acts once each time the ball comes within range of a sensor
void RunPendingActions(Program& p);  // the delayed on-hit actions of Delay cells, when due
// Yields. Every rule's conditions and actions; true when a rule changed the table (the rules end
// there).
bool RunRules(Program& p);
void StraightShotCheck(Program& p);  // ends a straight shot once the ball meets a plain element
// Yields. Key switches: fire cells on a key press or while held.
void RunKeySwitches(Program& p);
void RunGates(Program& p);           // each gate follows whichever of its two request flags is set
// Yields. Cells that fire once each time a watched variable matches.
void RunRemoteTriggers(Program& p);
void ReleaseHeldBall(Program& p);    // frees a ball held by a BallHold when its flag matches
void CheckMultiplierEnd(Program& p); // ends the score multiplier by its flag or its time

}  // namespace zem
