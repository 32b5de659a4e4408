#!/usr/bin/env python3
"""Prints the device-code token request body that oauthlib's DeviceClient builds.

Reads one JSON object from the file named by the first argument: "client_id", "device_code",
"redirect_uri" and "client_secret". Prints the form's fields as a JSON list of [name, value]
pairs, in oauthlib's order.
"""

import json
import sys
from urllib.parse import parse_qsl

from oauthlib.oauth2 import DeviceClient


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    client = DeviceClient(case["client_id"], client_secret=case["client_secret"])
    body = client.prepare_request_body(
        case["device_code"],
        include_client_id=True,
        redirect_uri=case["redirect_uri"],
        client_secret=case["client_secret"],
    )
    print(json.dumps(parse_qsl(body, keep_blank_values=True)))


if __name__ == "__main__":
    main()
