"""Progress indicators."""
