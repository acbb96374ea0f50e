"""The connections a run opens to the service's API, as the service counts
them: one kept for every request before the tunnel, and one of its own for
the connection status after it."""
import pytest

from dialogue import connect_over_udp

ATTACK_REQUESTS = 7  # the account record, the suggestion, the archive: each twice; the status


def connection_of_each_request(service) -> list[int]:
    """Each request's connection, numbered by its order among them."""
    numbers = [request["connection"] for request in service.requests()]
    return [sorted(set(numbers)).index(number) for number in numbers]


def test_attack_keeps_one_connection_before_the_tunnel(sandbox, world):
    connect_over_udp(sandbox)
    # The last request, the connection status, is the one after the tunnel.
    assert connection_of_each_request(world) == [0] * (ATTACK_REQUESTS - 1) + [1]
    assert len(world.connections()) == 2
    assert [h["resumed"] for h in world.handshakes()] == [False, True]

    assert sandbox.vanectl("status")[0] == 0
    assert connection_of_each_request(world)[ATTACK_REQUESTS:] == [2]
    assert len(world.connections()) == 3


@pytest.mark.parametrize("close", ["announced", "silent"])
def test_a_server_that_closes_every_connection_still_answers_every_request(sandbox, close):
    world = sandbox.start_world(script={"close_after_answer": close})
    connect_over_udp(sandbox)
    assert connection_of_each_request(world) == list(range(ATTACK_REQUESTS))
    assert len(world.connections()) == ATTACK_REQUESTS
