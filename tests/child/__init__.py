"""Programs that the tests run in a fresh interpreter, each handed a short snippet."""
