"""Code that tests hand to child interpreters, imported there as ``child.<module>``."""
