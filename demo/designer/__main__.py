from demo.designer import main

raise SystemExit(main())
