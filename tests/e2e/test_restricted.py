"""A network that blocks the service's API: the probe, the reverse lookup,
the discovered base URL, and the fallback state kept across runs."""
import json

import pytest

from dialogue import (CHECKING, CHOOSE_LOCATION, EMAIL_PROMPT, GENERIC_FAILURE,
                      MULTIHOP_UNAVAILABLE, NOT_CONNECTED, NO_STATUS, PASSWORD_PROMPT, TYPE_MENU,
                      answer_sign_in, connected, location_list, resolve, sign_in)
from sandbox import ALTERNATE_CA, DEMO, DISCOVERED_HOST, DISCOVERED_URL, answering_all

UNRESTRICTED = ["de-fra", "nl-ams"]
SIGN_IN_REFUSED = (678 % 256, [EMAIL_PROMPT + DEMO.email, PASSWORD_PROMPT + GENERIC_FAILURE[0],
                               GENERIC_FAILURE[1]])  # "unrestricted": true and false; the others lack it
CLUSTERS = f"GET /v1/server/clusters/generic?countryCode={DEMO.country_code}"
RESTRICTED_RECORD = json.dumps({"on": True, "restricted": True, "domain": DISCOVERED_URL,
                                "countryCode": DEMO.country_code}, separators=(",", ":"))


@pytest.fixture
def blocked(sandbox):
    """VPN servers, the collector, the probe server and a discovered API host
    that reports the network as restricted; the default API is not started."""
    sandbox.start_vpn_servers(DEMO.service_username, DEMO.service_password)
    sandbox.start_collector()
    sandbox.start_ntp()
    default = sandbox.api()
    discovered = sandbox.api(DISCOVERED_HOST).start(restricted=True)
    sandbox.plant_consent(reports=False)
    return default, discovered


@pytest.mark.parametrize("default_api", ["answers 503", "unreachable"])
def test_discovered_api_serves_the_run(sandbox, blocked, data_dir, default_api):
    default, discovered = blocked
    if default_api == "answers 503":
        default.start(script=answering_all(503))
    term = sandbox.spawn()
    answer_sign_in(term)
    term.answer(CHOOSE_LOCATION, "1")
    term.answer(TYPE_MENU[-1], "")
    code, lines = term.finish()

    # Only the locations marked unrestricted are offered.
    expected = (sign_in() + location_list(UNRESTRICTED) + ["1"] + TYPE_MENU + ["", CHECKING]
                + connected())
    assert (code, lines) == (0, resolve(lines, expected))

    # The first request met the block; the rest of the run went to the
    # discovered host, and the sign-in was followed by a status check that
    # reported the network restricted, with its country.
    login = f'{{"username":"{DEMO.email}","password":"{DEMO.password}"}}'
    if default_api == "answers 503":
        assert [(line, r["body"]) for line, r in zip(default.request_lines(), default.requests())] \
            == [("POST /v1/auth/login", login)]
    assert discovered.request_lines() == [
        "POST /v1/auth/login", "GET /v1/server/user", "POST /v1/auth/activate",
        "GET /v1/account/users/me", "GET /v1/account/users/me", CLUSTERS, CLUSTERS,
        "GET /v1/server/configurations/nl-ams", "GET /v1/server/configurations/nl-ams",
        "GET /v1/server/user"]
    assert discovered.requests()[0]["body"] == login
    assert (data_dir / "connectivity/status.json").read_text() == RESTRICTED_RECORD


def test_later_run_starts_from_the_restricted_record(sandbox, blocked, data_dir):
    default, discovered = blocked
    default.start()  # reachable now, yet never asked: the record names the API
    sandbox.plant_sign_in()
    record = data_dir / "connectivity/status.json"
    record.parent.mkdir(mode=0o700)
    record.write_text(RESTRICTED_RECORD)

    term = sandbox.spawn("multi")
    term.answer(MULTIHOP_UNAVAILABLE, "")
    term.answer(CHOOSE_LOCATION, "0")
    term.answer(TYPE_MENU[-1], "")
    code, lines = term.finish()

    expected = ([MULTIHOP_UNAVAILABLE, ""] + location_list(UNRESTRICTED) + ["0"] + TYPE_MENU
                + ["", CHECKING] + connected())
    assert (code, lines) == (0, resolve(lines, expected))
    assert default.requests() == []
    assert discovered.request_lines() == [
        "GET /v1/account/users/me", "GET /v1/account/users/me", CLUSTERS, CLUSTERS,
        "GET /v1/server/configurations/de-fra", "GET /v1/server/configurations/de-fra",
        "GET /v1/server/user"]
    assert record.read_text() == RESTRICTED_RECORD


@pytest.mark.parametrize("command, expected", [
    ((), (678 % 256, [EMAIL_PROMPT + DEMO.email, PASSWORD_PROMPT + GENERIC_FAILURE[0],
                      GENERIC_FAILURE[1]])),
    (("status",), (789 % 256, [NO_STATUS])),
])
def test_failed_probe_changes_nothing(sandbox, data_dir, command, expected):
    """The API unreachable and no answer from the probe server: no discovery."""
    discovered = sandbox.api(DISCOVERED_HOST).start()
    sandbox.plant_consent(reports=False)
    record = data_dir / "connectivity/status.json"
    record.parent.mkdir(mode=0o700)
    record.write_text(f'{{"domain":"{DISCOVERED_URL}"}}')

    term = sandbox.spawn(*command)
    if not command:
        term.answer(EMAIL_PROMPT, DEMO.email)
        term.answer_secret(PASSWORD_PROMPT, DEMO.password)
    assert term.finish() == expected
    assert discovered.requests() == []
    assert record.read_text() == f'{{"domain":"{DISCOVERED_URL}"}}'


def spoil_alternate_ca(sandbox, how: str):
    """The service's CA file as a careless or hostile hand left it."""
    installed = sandbox.path(ALTERNATE_CA)
    if how == "missing":
        installed.unlink()
    elif how == "empty":
        installed.write_text("")
    elif how == "garbage":
        installed.write_text("-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n")
    elif how == "a link":
        real = installed.with_name("real.pem")
        installed.rename(real)
        installed.symlink_to(real.name)
    elif how == "writable by others":
        installed.chmod(0o666)


@pytest.mark.parametrize("certificate, ca_file", [
    ("public", "as installed"),
    ("alternate", "missing"),
    ("alternate", "empty"),
    ("alternate", "garbage"),
    ("alternate", "a link"),
    ("alternate", "writable by others"),
])
def test_discovered_address_must_show_the_services_certificate(sandbox, data_dir, certificate,
                                                               ca_file):
    """The network answers the reverse lookup, so it names the address; a
    certificate of the public roots, or roots that cannot be trusted, get
    no sign-in."""
    sandbox.start_ntp()
    named = sandbox.api(DISCOVERED_HOST).start(public_certificate=certificate == "public")
    spoil_alternate_ca(sandbox, ca_file)
    sandbox.plant_consent(reports=False)

    term = sandbox.spawn()
    term.answer(EMAIL_PROMPT, DEMO.email)
    term.answer_secret(PASSWORD_PROMPT, DEMO.password)
    assert term.finish() == SIGN_IN_REFUSED
    assert named.requests() == []
    assert DISCOVERED_HOST not in (data_dir / "connectivity/status.json").read_text()


def test_stored_address_failing_the_check_is_dropped(sandbox, data_dir):
    """A record an earlier run stored, whose server now shows a public
    certificate: dropped at its first use, so the next run is back on the
    official address, which answers again."""
    official = sandbox.api().start(secured="never")
    impostor = sandbox.api(DISCOVERED_HOST).start(public_certificate=True)
    sandbox.plant_consent(reports=False)
    record = data_dir / "connectivity/status.json"
    record.parent.mkdir(mode=0o700)
    record.write_text(RESTRICTED_RECORD)

    # No probe server: the discovery that follows finds nothing.
    assert sandbox.vanectl("status") == (789 % 256, [NO_STATUS])
    assert impostor.requests() == []
    assert official.requests() == []
    assert record.read_text() == "{}"

    assert sandbox.vanectl("status") == (0, [NOT_CONNECTED])
    assert official.request_lines() == ["GET /v1/server/user"]
