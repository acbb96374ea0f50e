"""A slice of the system-call fault sweep of fault_injection.py, which
`make fault-injection` runs whole: for each command, the first and the last
N of every kind of call it makes (the first call of its own code, the last
call of the run), each failed in a run of its own."""
import pytest

import fault_injection
from sandbox import SANITIZED

PER_KIND = 2

# The sanitized build tells of memory errors on the failure paths too; the
# release build would add the same runs without that.
pytestmark = [pytest.mark.skipif(not SANITIZED, reason="runs against the sanitized build only"),
              pytest.mark.long(60)]


def describe(outcome) -> str:
    return (f"{outcome.injection}: {outcome.failed_call or 'no call was failed'}\n"
            + "\n".join(outcome.problems) + f"\n{outcome.transcript[-1500:]}")


@pytest.mark.parametrize("scenario", fault_injection.SCENARIOS)
def test_failed_system_calls_are_survived(sandbox, scenario):
    rig = fault_injection.Rig(sandbox)
    plan = fault_injection.injections(scenario, rig.count(scenario), per_kind=PER_KIND)
    faults = [outcome for outcome in map(rig.check, plan) if outcome.problems]
    assert not faults, "\n\n".join(map(describe, faults))
