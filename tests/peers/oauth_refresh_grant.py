#!/usr/bin/env python3
"""Judges a refresh-token grant form with oauthlib's token endpoint.

Reads one JSON object from the file named by the first argument: "body" (the form as it was
posted), and what the endpoint knows: "client_id", "client_secret", "refresh_token" and
"scope" (the scopes first granted, space-separated). Prints {"status": ..., "body": ...} of the
endpoint's answer.
"""

import json
import sys

from oauthlib.oauth2 import RequestValidator, Server


class Client:
    def __init__(self, client_id):
        self.client_id = client_id


class Validator(RequestValidator):
    def __init__(self, known):
        self.known = known

    def client_authentication_required(self, request, *args, **kwargs):
        return True

    def authenticate_client(self, request, *args, **kwargs):
        if request.client_id != self.known["client_id"]:
            return False
        if (request.client_secret or "") != self.known["client_secret"]:
            return False
        request.client = Client(request.client_id)
        return True

    def authenticate_client_id(self, client_id, request, *args, **kwargs):
        return False

    def validate_grant_type(self, client_id, grant_type, client, request, *args, **kwargs):
        return grant_type == "refresh_token"

    def validate_refresh_token(self, refresh_token, client, request, *args, **kwargs):
        return refresh_token == self.known["refresh_token"]

    def get_original_scopes(self, refresh_token, request, *args, **kwargs):
        return self.known["scope"].split(" ")

    def is_within_original_scope(self, request_scopes, refresh_token, request, *args, **kwargs):
        return False

    def save_bearer_token(self, token, request, *args, **kwargs):
        pass

    def rotate_refresh_token(self, request):
        return True


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    server = Server(Validator(case))
    _, body, status = server.create_token_response(
        "https://platform.test/oauth/token",
        http_method="POST",
        body=case["body"],
        headers={"Content-Type": "application/x-www-form-urlencoded"},
    )
    print(json.dumps({"status": status, "body": json.loads(body)}))


if __name__ == "__main__":
    main()
